#include "platform/ChosenFolderReadHold.h"

#include "platform/PathBytes.h"
#include "platform/UserPrompts.h"

std::shared_ptr<FixedFolderHold> HoldChosenFolderForReading(const std::filesystem::path& chosen, UserPrompts& prompts) {
    std::string refusal;
    std::shared_ptr<FixedFolderHold> hold = FixedFolderHold::Take(FixedFolderRun{chosen, {}, false}, refusal);
    if (!hold) {
        prompts.ShowMessage(PathText(refusal), MessageSeverity::Warning);
        return nullptr;
    }
    // A reader may have put back a take-out a kill interrupted, or found a move no run told: that
    // move is told as every move is.
    if (!hold->MovedNote().empty()) {
        prompts.ShowMessage(PathText(hold->MovedNote()), MessageSeverity::Information);
        hold->MovesTold(hold->MovedNote());  // told here, however the job ends
    }
    return hold;
}
