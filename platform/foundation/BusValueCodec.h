#pragma once

// Property-list values on the D-Bus wire, for the distributed notification center (and anything else
// that carries user information over the bus).
//
// A notification is the argument list (s name, b hasUserInfo, a{sv} userInfo); hasUserInfo false means
// "no user information", which stays distinct from an empty dictionary. Values map to D-Bus types as
// follows:
//
//     text s · bool b · integer x (unsigned above the signed range: t) · real d · data ay
//     array av · dictionary a{sv}
//     date: the struct (sd) ("date", seconds since 1970-01-01 00:00:00 UTC)
//
// What has no such form is left out, and the key path of each value left out is reported, so the
// rest still goes: URLs and objects; texts (values or keys) holding a NUL or not in UTF-8, which D-Bus
// cannot carry; dates that are not a number or lie outside the years 0001 to 9999; and containers
// nested more than `kMaxNesting` deep, which the bus daemon would refuse together with the whole
// message.
//
// On receipt the other integer types are read as integers, o and g as text and other structs as
// arrays; a date outside the range above and anything nested more than `kMaxNesting` deep are dropped,
// as are types with no property-list form (Unix descriptors).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

typedef struct sd_bus_message sd_bus_message;

namespace platform::buscodec {

// Containers (arrays and dictionaries) inside one another, the user information itself counting as
// the first. The bus daemon accepts a little more than twice this many.
inline constexpr std::size_t kMaxNesting = 16;

// The dates a notification can carry: 0001-01-01 00:00:00 UTC up to the end of 9999, in seconds since
// 1970.
inline constexpr double kEarliestDate = -62135596800.0;
inline constexpr double kLatestDate = 253402300799.999;
bool isCarriableDate(const Date& date);

// Appends a notification's arguments to a message under construction. Answers 0, or a negative errno
// when the message cannot be built (a name that is not UTF-8 or holds a NUL: -EINVAL). The key paths
// of the values left out ("key", "key.inner", "list[2]") are added to `leftOut`.
int appendNotification(sd_bus_message* message, const std::string& name, const std::optional<Dictionary>& userInfo,
                       std::vector<std::string>& leftOut);

struct DecodedNotification {
    std::string name;
    std::optional<Dictionary> userInfo;
};

// Reads a notification's arguments from a received (or sealed) message, from its current position.
// Absent when the message does not begin with a name or is malformed. A message with a name only
// carries no user information.
std::optional<DecodedNotification> readNotification(sd_bus_message* message);

}  // namespace platform::buscodec
