#pragma once

// Private to the platform layer: owning handles for sd-bus objects, so a connection, a message or a
// slot (a match rule, an object vtable) is released exactly once, by whoever holds it last.

#include <systemd/sd-bus.h>

#include <memory>

namespace platform::detail {

struct SdBusCloser {
    // Sends what is still queued, closes the connection and drops the reference.
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct SdBusMessageReleaser {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
struct SdBusSlotReleaser {
    // Dropping a match slot also takes the rule off the bus.
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
struct SdBusCredsReleaser {
    void operator()(sd_bus_creds* creds) const { sd_bus_creds_unref(creds); }
};

using SdBusPtr = std::unique_ptr<sd_bus, SdBusCloser>;
using SdBusMessagePtr = std::unique_ptr<sd_bus_message, SdBusMessageReleaser>;
using SdBusSlotPtr = std::unique_ptr<sd_bus_slot, SdBusSlotReleaser>;
using SdBusCredsPtr = std::unique_ptr<sd_bus_creds, SdBusCredsReleaser>;

// A new reference to a message the caller does not own (one handed to a callback).
inline SdBusMessagePtr retain(sd_bus_message* message) { return SdBusMessagePtr(sd_bus_message_ref(message)); }

}  // namespace platform::detail
