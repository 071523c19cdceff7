#pragma once
// A batch that writes into a fixed folder of the data root ("DetrendCoved", "DetrendCoved4D", ...)
// holds that folder for its run, so two runs (two instances of the program, or two users sharing
// the data root) never mix their studies' subjects in it. The hold is an advisory lock (flock) on a
// file beside the folder, ".<folder name>.lock", which also records the study folder the holding
// run works on, so a refused run can name it. The lock goes with the process: a run that is
// killed leaves no hold behind.
//
// On a data root several users share, the lock file is made writable to every user who may write
// the output folder (the classes and the group the folder gives write permission), whatever the
// umask of its maker. A lock file this user may not write (made before that, or under other rules)
// still gives the hold, and where the data root lets this user replace it, a lock file of its own
// takes its place: a user who may write the folder may run the batch.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>

class OutputFolderLock {
public:
    // Takes `outputFolder` for a run working on `runFolder`. Null, with why in `refusal`, when
    // another run holds it or the lock file cannot be made.
    static std::unique_ptr<OutputFolderLock> Take(const std::filesystem::path& outputFolder,
                                                  const std::filesystem::path& runFolder, std::string& refusal);
    ~OutputFolderLock();  // releases the folder
    OutputFolderLock(const OutputFolderLock&) = delete;
    OutputFolderLock& operator=(const OutputFolderLock&) = delete;

    // The lock file of an output folder.
    static std::filesystem::path LockFileOf(const std::filesystem::path& outputFolder);
    // The study the last run that held `outputFolder` recorded: the study written into it; empty
    // for a folder no run held (read without holding it).
    static std::string StudyWrittenInto(const std::filesystem::path& outputFolder);

    // The folder the run that held the output folder before this one worked on: the study last
    // written into it (empty when no run recorded one).
    const std::filesystem::path& EarlierRun() const { return m_earlierRun; }
    // Records `runFolder` in place of this run's study (a run that ends before it wrote anything
    // gives the earlier run's back).
    void Record(const std::filesystem::path& runFolder) const;

private:
    OutputFolderLock(int descriptor, bool writable, std::filesystem::path earlierRun)
        : m_descriptor(descriptor), m_writable(writable), m_earlierRun(std::move(earlierRun)) {}
    int m_descriptor;
    bool m_writable;  // false for a lock file this user could neither write nor replace
    std::filesystem::path m_earlierRun;
};
