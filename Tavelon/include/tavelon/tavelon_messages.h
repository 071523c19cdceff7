#pragma once
// How the processing library shows a message. A library has no windows of its own: the program
// installs a sink that shows a message box (OK button, the program's title as caption); tests
// install one that records the texts. Without a sink the texts go to stderr.

#include <string>

class TavelonMessageSink {
public:
    virtual ~TavelonMessageSink() = default;
    virtual void ShowMessage(const std::string& text) = 0;
};

// The sink used when none is installed: one line per message on stderr.
TavelonMessageSink& StderrMessageSink();
