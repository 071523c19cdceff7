#pragma once
// LocalNetworkCommands: the document's commands without a menu item that draw a local network of
// one Brodmann area in the view (LocalNetworks.h): 32848 the structural network of area 2 thinned at
// random, 32849 its positive functional network, 32855 the functional-structural pair classes of
// area 1.
//
// Each asks for the folder of the per-area files, opens all its files in its order and checks them
// against the Pixels counts on the window thread (a missing, short or broken file: its message,
// nothing drawn); then reading and averaging run as a job on a worker thread with the progress
// window, not on the window thread, since an area of thousands of voxels takes seconds, holding the
// document's processing and DTI objects for the run. When the job has ended the window thread keeps
// the matrix in the document and hands it to the presenter (the view's ShowLocalRayCasting3D). A
// success shows no message: the progress window's step line ends at "3D visualization has been
// completed", the closing line of the program's 3D views.

#include "network/LocalNetworks.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <span>

class CVelmoranDoc;
class CommandTable;
class JobLauncher;

// Draws a Q x Q matrix with a local network view type; returns whether it was drawn (a rendering the
// library refused has said why).
using LocalNetworkPresenter = std::function<bool(std::span<const float> matrix, int nodes, int type)>;

class LocalNetworkCommands : public QObject {
    Q_OBJECT
public:
    LocalNetworkCommands(CVelmoranDoc& doc, LocalNetworkPresenter present, QObject* parent);
    ~LocalNetworkCommands() override;  // waits for a running job

    void AddCommands(CommandTable& table);

    void OnShowLocalSCNetwork() { Run(LocalNetworkKind::Structural); }
    void OnShowLocalFCNetwork() { Run(LocalNetworkKind::Functional); }
    void OnShowFCSCPairNetwork() { Run(LocalNetworkKind::PairClasses); }
    void Run(LocalNetworkKind kind);

    // The seed of the structural network's thinning; the time in seconds unless a test sets another.
    void SetSeedSource(std::function<uint32_t()> seed) { m_seed = std::move(seed); }
    bool Running() const;
    void Wait();

private:
    CVelmoranDoc& m_doc;
    LocalNetworkPresenter m_present;
    std::function<uint32_t()> m_seed;
    JobLauncher* m_launcher = nullptr;  // a child of this object
};
