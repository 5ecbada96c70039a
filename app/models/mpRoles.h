// The roles the window's list models answer beside Qt's own: what the delegates paint, and what tests and
// assistive tools read.
#pragma once

#include <Qt>

namespace TMPRole {
enum : int {
    Alias = Qt::UserRole + 1, // QString: a drop's alias
    TypeCode,                 // int: a drop's type code
    TypeName,                 // QString: "PUBLIC BULLETIN", ..., "UNKNOWN"
    NewMessages,              // bool: a drop holds messages not shown yet (the marker)
    DropId,                   // QString: a drop's identity
    CanPost,                  // bool: this client may add messages to the drop
    MessageId,                // int: a message's identity at the service
    Author,                   // QString: a message's author
    Text,                     // QString: a message's text
    Date,                     // QString: the sending date as delivered (year-month-day)
    Time,                     // QString: the sending time as delivered (hours:minutes:seconds)
    SentAt,                   // QString: the bubble's date line, "sent at: <date> <time>"
    Own,                      // bool: written under this client's nick (exact, case-sensitive)
};
} // namespace TMPRole
