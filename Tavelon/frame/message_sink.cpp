/*
 * Prints messages to stderr, one line each, through a single sink object shared by all callers.
 */
#include "tavelon/tavelon_messages.h"

#include <cstdio>

namespace {
class StderrSink final : public TavelonMessageSink {
public:
    void ShowMessage(const std::string& text) override { std::fprintf(stderr, "%s\n", text.c_str()); }
};
}  // namespace

TavelonMessageSink& StderrMessageSink() {
    static StderrSink sink;
    return sink;
}
