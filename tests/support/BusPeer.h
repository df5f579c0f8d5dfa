#pragma once

// Another process's connection to the test's session bus, as far as the bus can tell: a unique name
// of its own, read by nobody (it is not on the run loop), closed when the object goes.

#include <systemd/sd-bus.h>

namespace xqtest {

class BusPeer {
public:
    BusPeer() { ok_ = sd_bus_open_user(&bus_) >= 0; }
    ~BusPeer() { sd_bus_flush_close_unref(bus_); }
    BusPeer(const BusPeer&) = delete;
    BusPeer& operator=(const BusPeer&) = delete;
    bool ok() const { return ok_; }
    sd_bus* bus() const { return bus_; }
    // Writes out what was sent, so the bus has it before the caller goes on.
    void flush() const { sd_bus_flush(bus_); }

private:
    sd_bus* bus_ = nullptr;
    bool ok_ = false;
};

}  // namespace xqtest
