#pragma once
// Where the library's message boxes go. The program shows them as dialogs; without a sink they are
// written to standard error.

#include <string>

enum class MessageIcon { None, Warning };

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // A message box with an OK button: caption empty means the application's own title.
    virtual void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) = 0;
};
