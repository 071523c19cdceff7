#pragma once
// Shared pieces of the program's tests: a QApplication, scripted answers for UserPrompts, small
// images written through the NIfTI layer, and Debian's Python for reference values.

#include "platform/UserPrompts.h"
#include "velmoran_common/nifti_image.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

// The one QApplication of a test program (made on first use, offscreen when no platform is set).
void EnsureQtApplication();

// Answers prompts from queues and records every message shown.
class ScriptedPrompts : public UserPrompts {
public:
    std::deque<QString> folders;
    std::deque<QString> openFiles;
    std::deque<QString> saveFiles;
    QStringList messages;
    std::vector<MessageSeverity> severities;  // one per message
    int refusedSettings = 0;                  // messages that refused a setting (RefuseSetting)
    std::function<void()> onMessage;          // called as each message is shown (what else is on screen then)

    QString ChooseFolder(const QString&) override { return Next(folders); }
    QString ChooseOpenFile(const QString&) override { return Next(openFiles); }
    QString ChooseSaveFile(const QString&) override { return Next(saveFiles); }
    void ShowMessage(const QString& text, MessageSeverity severity = MessageSeverity::Warning,
                     const QString& = QString()) override {
        messages.append(text);
        severities.push_back(severity);
        if (onMessage) onMessage();
    }
    void RefuseSetting(const QString& text) override {
        ++refusedSettings;
        ShowMessage(text);
    }

private:
    static QString Next(std::deque<QString>& queue) {
        if (queue.empty()) return {};
        QString answer = queue.front();
        queue.pop_front();
        return answer;
    }
};

// A one-file NIfTI image nx x ny x nz (x nt) of the given datatype, 1 mm voxels, with the sform
// translation (ox, oy, oz) (sform_code 1), written to path. `bytes` holds the voxels.
void WriteTestImage(const std::string& path, int nx, int ny, int nz, int nt, int datatype, int nbyper,
                    const std::vector<unsigned char>& bytes, float ox = 0, float oy = 0, float oz = 0);

// Handles the window thread's events until `condition` holds, and returns whether it does. The
// tests' jobs and runs end on their own: `guard` only stops a broken one from hanging the test
// program, it is never a measurement.
bool ProcessEventsUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds guard = std::chrono::minutes(1));

// Runs Debian's python3 with the script and returns its standard output.
std::string RunPython(const std::string& script);

// Points the data root and the settings of this test program at fresh temporary folders.
void UseTemporaryDataRootAndSettings();

// The folder of the build folder where a test puts the pictures it grabs, to be looked at:
// <build>/Velmoran/tests/pictures/<name>, made when missing.
QString TestPicturesFolder(const QString& name);

// The first member of a test fixture: the QApplication, data root and settings are in place before
// any other member (a CVelmoranApp reads the settings when it is made).
struct QtTestEnvironment {
    QtTestEnvironment() {
        EnsureQtApplication();
        UseTemporaryDataRootAndSettings();
    }
};
