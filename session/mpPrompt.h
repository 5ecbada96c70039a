// The one seam through which the session asks the user something while an operation runs.
#pragma once

#include <string>

// Which password an operation asks for in its middle.
enum class TMPPasswordKind { LocalFiles, Invite };

// What the session asks the user while an operation runs. The window answers from its fields
// (edtImpPasswd), the command-line client from standard input, tests from a table.
class IMPPrompt {
public:
    virtual ~IMPPrompt() = default;
    // The password of _kind; raise to cancel the operation.
    virtual std::string askPassword(TMPPasswordKind _kind) = 0;
};
