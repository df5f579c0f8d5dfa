/* The least a session-bus agent does: connect, take the name the agent takes, and answer what
 * comes (sd-bus answers the bus's Ping by itself) until it is ended. The start-up benchmark measures
 * the agent beside this program. */

#include <stdio.h>
#include <unistd.h>

#include <systemd/sd-bus.h>

int main(void) {
    sd_bus* bus = NULL;
    if (sd_bus_open_user(&bus) < 0) return 1;
    char name[64];
    snprintf(name, sizeof name, "org.xqkit.Session.p%ld", (long)getpid());
    if (sd_bus_request_name(bus, name, 0) < 0) return 1;
    for (;;) {
        int r = sd_bus_process(bus, NULL);
        if (r < 0) break;
        if (r == 0 && sd_bus_wait(bus, (uint64_t)-1) < 0) break;
    }
    sd_bus_flush_close_unref(bus);
    return 0;
}
