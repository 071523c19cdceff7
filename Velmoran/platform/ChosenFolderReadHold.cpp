#include "platform/ChosenFolderReadHold.h"

#include "platform/PathBytes.h"
#include "platform/UserPrompts.h"

std::shared_ptr<FixedFolderHold> HoldChosenFolderForReading(const std::filesystem::path& chosen, UserPrompts& prompts) {
    std::string refusal, movedNote;
    std::shared_ptr<FixedFolderHold> hold = FixedFolderHold::Take(FixedFolderRun{chosen, {}, {}, false}, refusal, movedNote);
    if (!hold) {
        prompts.ShowMessage(PathText(refusal + (movedNote.empty() ? "" : "\n" + movedNote)),
                            MessageSeverity::Warning);
        return nullptr;
    }
    // A reader may have put back a take-out a kill interrupted: that move is told as every move is.
    if (!movedNote.empty()) prompts.ShowMessage(PathText(movedNote), MessageSeverity::Information);
    return hold;
}
