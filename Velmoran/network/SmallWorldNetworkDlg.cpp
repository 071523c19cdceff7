/*
 * Builds the network dialog's fields and buttons from tables of ids and places, and starts a graph
 * measure as a job when a measure button is pressed. The members hold the settings: UpdateData
 * carries them to and from the edit fields, and RunMeasure reads the fields first, checks the
 * settings and hands copies to the worker. Buttons that belong to other commands start greyed and
 * call whatever handler SetButtonHandler has stored for them. Two timers feed one remaining-time
 * line in the progress window. pDoc starts null and has to be set before a measure can run.
 */
#include "network/SmallWorldNetworkDlg.h"

#include "core/NetworkMeasureRun.h"
#include "core/StructuralConnectivityFiles.h"
#include "platform/CommandTable.h"
#include "document/DocumentView.h"
#include "document/VelmoranDoc.h"
#include "ostrel/KVQ_DTIProcessing.h"
#include "platform/Countdown.h"
#include "platform/DialogTemplate.h"
#include "platform/JobLauncher.h"
#include "platform/NumberBoxes.h"
#include "platform/ProgressWin.h"
#include "platform/UserPrompts.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// One push button of the template; the id is the key under which BuildTemplate stores the widget
// in m_buttons.
struct TemplateButton {
    int id;
    const char* text;
    // In dialog units: left, top, width, height. The sparsity field {53, 1, 37, 12} thus ends at 1
    // + 12 = 13, where the "NT" box begins.
    DialogRect place;
};

// The places are the template's, but for a few units where its controls overlapped one another or
// left their group box: "Sparsity" and its field end above the "NT" box (which starts a unit lower,
// its two rows of buttons three and two units lower, below its title),
// the "Nodal Topology" box holds "Centrality(Voxel)" and the second row whole, the DTI mode text
// ends left of its field and above the bottom row, and "Sample(dcm)" is a unit wider for its
// caption.
const TemplateButton kButtons[] = {
    {CSmallWorldNetworkDlg::IDC_GLOBAL_EFFICIENCY, "Global Efficiency", {12, 21, 63, 12}},
    {CSmallWorldNetworkDlg::IDC_LOCAL_EFFICIENCY, "Local Efficiency", {78, 21, 62, 12}},
    {CSmallWorldNetworkDlg::IDC_NETWORK_DEGREE, "Network degree", {144, 21, 62, 12}},
    {CSmallWorldNetworkDlg::IDC_SHORTEST_PATH_LENGTH, "Shortest Path Length", {12, 38, 63, 12}},
    {CSmallWorldNetworkDlg::IDC_SMALL_WORLD, "Small World", {78, 38, 62, 12}},
    {CSmallWorldNetworkDlg::IDC_NETWORK_CLUSTER, "Network cluster", {144, 38, 62, 12}},
    {CSmallWorldNetworkDlg::IDC_N_GLOBAL_EFFICIENCY, "N Global Efficiency", {6, 66, 62, 11}},
    {CSmallWorldNetworkDlg::IDC_NODAL_SPL, "Nodal SPL", {69, 66, 44, 11}},
    {CSmallWorldNetworkDlg::IDC_NODAL_DEGREE, "Nodal degree", {116, 66, 49, 11}},
    {CSmallWorldNetworkDlg::IDC_NODAL_DEGREE_VOXEL, "Nodal Degree(Voxel)", {168, 66, 66, 11}},
    {CSmallWorldNetworkDlg::IDC_N_LOCAL_EFFICIENCY, "N Local Efficiency", {6, 79, 62, 11}},
    {CSmallWorldNetworkDlg::IDC_CENTRALITY, "Centrality", {70, 79, 40, 11}},
    {CSmallWorldNetworkDlg::IDC_BA_CONNECTION, "BA Connection", {114, 79, 55, 11}},
    {CSmallWorldNetworkDlg::IDC_CENTRALITY_VOXEL, "Centrality(Voxel)", {174, 78, 61, 11}},
    {CSmallWorldNetworkDlg::IDC_FILTER_TRANSF_DCM, "FiterTransf(dcm)", {141, 95, 50, 14}},
    {CSmallWorldNetworkDlg::IDC_SAMPLE_DCM, "Sample(dcm)", {192, 94, 40, 14}},
    {CSmallWorldNetworkDlg::IDC_MIRROR_DCM, "Mirr", {236, 94, 25, 14}},
    {CSmallWorldNetworkDlg::IDC_VECTXT_TO_EXCEL, "Vectxt->Excel", {6, 114, 50, 12}},
};

// An edit field with the label that names it (its buddy, which the command runner finds it by).
struct TemplateField {
    // The key in m_fields, by which UpdateData and EditField find the box. UpdateData looks its
    // boxes up without a test for null, so each id it uses needs a row in kFields.
    int id;
    const char* label;
    DialogRect labelPlace;
    DialogRect place;
};

const TemplateField kFields[] = {
    {CSmallWorldNetworkDlg::IDC_SPARSITY, "Sparsity", {19, 1, 33, 12}, {53, 1, 37, 12}},
    {CSmallWorldNetworkDlg::IDC_DTI_MODE, "DTI mode choice: 0=BAMask, 1=AALMask,2=LocalBA;3=EurlaDist",
     {3, 96, 112, 17}, {116, 97, 22, 14}},
    {CSmallWorldNetworkDlg::IDC_ROW, "Row", {60, 114, 15, 8}, {78, 114, 18, 12}},
    {CSmallWorldNetworkDlg::IDC_COL, "Col", {102, 114, 12, 8}, {116, 113, 24, 12}},
    {CSmallWorldNetworkDlg::IDC_FSIZE, "FSize", {145, 114, 17, 8}, {165, 111, 19, 14}},
    {CSmallWorldNetworkDlg::IDC_SAMPLE, "Sample", {187, 114, 23, 8}, {210, 111, 22, 14}},
};

// The buttons whose handlers other commands give (SetButtonHandler): greyed until then.
const int kOtherCommandButtons[] = {
    CSmallWorldNetworkDlg::IDC_BA_CONNECTION,      CSmallWorldNetworkDlg::IDC_CENTRALITY_VOXEL,
    CSmallWorldNetworkDlg::IDC_NODAL_DEGREE_VOXEL, CSmallWorldNetworkDlg::IDC_VECTXT_TO_EXCEL,
    CSmallWorldNetworkDlg::IDC_FILTER_TRANSF_DCM,  CSmallWorldNetworkDlg::IDC_SAMPLE_DCM,
    CSmallWorldNetworkDlg::IDC_MIRROR_DCM,
};

// Ties a measure button to the member function its click calls. The id must also stand in
// kButtons, since BuildTemplate connects the widget it finds under that id.
struct MeasureButton {
    int id;
    void (CSmallWorldNetworkDlg::*handler)();
};

const MeasureButton kMeasureButtons[] = {
    {CSmallWorldNetworkDlg::IDC_GLOBAL_EFFICIENCY, &CSmallWorldNetworkDlg::OnGlobalEfficiency},
    {CSmallWorldNetworkDlg::IDC_NODAL_SPL, &CSmallWorldNetworkDlg::OnNodalSPL},
    {CSmallWorldNetworkDlg::IDC_N_GLOBAL_EFFICIENCY, &CSmallWorldNetworkDlg::OnNGlobalEfficiency},
    {CSmallWorldNetworkDlg::IDC_N_LOCAL_EFFICIENCY, &CSmallWorldNetworkDlg::OnNLocalEfficiency},
    {CSmallWorldNetworkDlg::IDC_CENTRALITY, &CSmallWorldNetworkDlg::OnCentrality},
    {CSmallWorldNetworkDlg::IDC_SHORTEST_PATH_LENGTH, &CSmallWorldNetworkDlg::OnShortestPathLength},
    {CSmallWorldNetworkDlg::IDC_LOCAL_EFFICIENCY, &CSmallWorldNetworkDlg::OnLocalEfficiency},
    {CSmallWorldNetworkDlg::IDC_SMALL_WORLD, &CSmallWorldNetworkDlg::OnSmallWorld},
    {CSmallWorldNetworkDlg::IDC_NETWORK_DEGREE, &CSmallWorldNetworkDlg::OnNetworkDegree},
    {CSmallWorldNetworkDlg::IDC_NETWORK_CLUSTER, &CSmallWorldNetworkDlg::OnNetworkCluster},
    {CSmallWorldNetworkDlg::IDC_NODAL_DEGREE, &CSmallWorldNetworkDlg::OnNodalDegree},
};

}  // namespace

// The order matters: BuildTemplate fills m_fields, which the closing UpdateData(false) writes to.
// The timers are made here but stay idle until StartCountdown. No document is known yet, so
// nothing here may use pDoc.
CSmallWorldNetworkDlg::CSmallWorldNetworkDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Small world network dialog"));
    BuildTemplate();
    m_fibreTimer = new QTimer(this);
    m_fibreTimer->setInterval(60000);
    connect(m_fibreTimer, &QTimer::timeout, this, [this] { OnTimer(kFibreTimer); });
    m_voxelTimer = new QTimer(this);
    m_voxelTimer->setInterval(1000);
    connect(m_voxelTimer, &QTimer::timeout, this, [this] { OnTimer(kVoxelTimer); });
    // The dialog's first data exchange fills the fields from the members.
    UpdateData(false);
}

CSmallWorldNetworkDlg::~CSmallWorldNetworkDlg() {
    // The measure's worker holds the document's DTI object: let it end before the document goes.
    if (m_measureJob != nullptr) m_measureJob->Wait();
}

// Turns the tables into widgets, all children of the dialog, which therefore deletes them. Buttons
// are created before the two connecting loops, because those take their widgets from m_buttons.
void CSmallWorldNetworkDlg::BuildTemplate() {
    // Sets font and frame first, as the units it returns scale every rectangle below. The frame is
    // 267 by 129 units: the rightmost button ends at 236 + 25 = 261 and the lowest at 114 + 12 =
    // 126.
    const DialogUnits units = ApplyTemplateFrame(*this, QStringLiteral("Times New Roman"), 20, 267, 129);

    // Group boxes first, so the buttons inside them lie above them.
    MakeTemplateGroupBox(QStringLiteral("NT"), *this, units.Pixels({0, 13, 210, 41}));
    // Starts at 54, just where the box above ends (13 + 41), and reaches down to 54 + 37 = 91, two
    // units below "Centrality(Voxel)", which ends at 78 + 11 = 89.
    MakeTemplateGroupBox(QStringLiteral("Nodal Topology"), *this, units.Pixels({0, 54, 240, 37}));

    for (const TemplateField& field : kFields) {
        auto* label = new QLabel(QString::fromUtf8(field.label), this);
        label->setGeometry(units.Pixels(field.labelPlace));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* edit = new QLineEdit(this);
        edit->setGeometry(units.Pixels(field.place));
        label->setBuddy(edit);
        // Only the sparsity takes a real number. UpdateData checks the text for the same kinds, so
        // a field that changes its kind must change in both places.
        MarkNumberBox(*edit, field.id == IDC_SPARSITY ? NumberKind::Real : NumberKind::Integer);
        m_fields[field.id] = edit;
    }
    for (const TemplateButton& button : kButtons) {
        auto* push = new QPushButton(QString::fromUtf8(button.text), this);
        push->setGeometry(units.Pixels(button.place));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in an edit
        // field would then press one of them and could start a job.
        push->setAutoDefault(false);
        m_buttons[button.id] = push;
    }
    for (const MeasureButton& measure : kMeasureButtons) {
        // The handler pointer is copied into the lambda, so the connection does not depend on the
        // loop variable.
        connect(m_buttons[measure.id], &QPushButton::clicked, this, [this, handler = measure.handler] {
            (this->*handler)();
        });
    }
    for (const int id : kOtherCommandButtons) {
        QAbstractButton* button = m_buttons[id];
        button->setEnabled(false);
        // The handler is looked up at the click and not bound here, so one set or replaced later
        // works without a new connection. The second test matters because calling an empty
        // std::function throws.
        connect(button, &QPushButton::clicked, this, [this, id] {
            const auto handler = m_otherHandlers.find(id);
            if (handler != m_otherHandlers.end() && handler->second) handler->second();
        });
    }
}

QAbstractButton* CSmallWorldNetworkDlg::Button(int controlId) const {
    // A lookup with find leaves the map as it is for an unknown id; operator[] would add a null
    // entry.
    const auto found = m_buttons.find(controlId);
    return found == m_buttons.end() ? nullptr : found->second;
}

QLineEdit* CSmallWorldNetworkDlg::EditField(int controlId) const {
    const auto found = m_fields.find(controlId);
    return found == m_fields.end() ? nullptr : found->second;
}

void CSmallWorldNetworkDlg::SetButtonHandler(int controlId, std::function<void()> handler) {
    QAbstractButton* button = Button(controlId);
    if (button == nullptr) return;
    // An empty handler greys the button again, which is how a command takes its button back. The
    // test has to come before the move below, which leaves the handler's content unspecified.
    button->setEnabled(static_cast<bool>(handler));
    m_otherHandlers[controlId] = std::move(handler);
}

// Reading goes in a fixed order: sparsity, DTI mode, Row, Col, FSize, Sample. With a word in
// "Col", the sparsity, mode and Row are already taken over while nCol, nFSize and nSample keep
// their old values.
bool CSmallWorldNetworkDlg::UpdateData(bool saveAndValidate) {
    struct IntField {
        int id;
        int* member;
    };
    const IntField ints[] = {{IDC_DTI_MODE, &nDTIMode}, {IDC_ROW, &nRow},       {IDC_COL, &nCol},
                             {IDC_FSIZE, &nFSize},      {IDC_SAMPLE, &nSample}};
    if (!saveAndValidate) {
        // Six significant digits hide the float's rounding: 0.1f widened to double is
        // 0.10000000149, which is shown as "0.1".
        m_fields[IDC_SPARSITY]->setText(QString::number(static_cast<double>(fSparsity), 'g', 6));
        for (const IntField& field : ints) m_fields[field.id]->setText(QString::number(*field.member));
        return true;
    }
    // Ends the exchange at the field with the bad text. Without a document there are no prompts to
    // show the refusal with, but the result is false all the same.
    const auto stop = [this](int id, const QString& text) {
        if (pDoc != nullptr) RefuseBoxValue(*m_fields[id], pDoc->Prompts(), text);
        return false;
    };
    const QString sparsity = m_fields[IDC_SPARSITY]->text();
    if (!IsNumberText(sparsity, NumberKind::Real)) return stop(IDC_SPARSITY, kEnterNumber);
    fSparsity = sparsity.trimmed().toFloat();
    for (const IntField& field : ints) {
        const QString text = m_fields[field.id]->text();
        if (!IsNumberText(text, NumberKind::Integer)) return stop(field.id, kEnterInteger);
        *field.member = text.trimmed().toInt();
    }
    return true;
}

// The refresh writes the members over the fields, so text typed during a job and not yet read by
// UpdateData(true) is replaced.
int CSmallWorldNetworkDlg::OnNetworkJobProgress(int position) {
    if (pDoc == nullptr) return 1;
    if (pDoc->m_pProgressWin) pDoc->m_pProgressWin->SetProgressPos(position);
    UpdateData(false);
    return 0;
}

void CSmallWorldNetworkDlg::OnTimer(int timerId) {
    // Both countdowns write the same strRemainTime, so with both running the window shows the line
    // of the one that ticked last. A flag of 0 leaves the text unchanged, and the old line is
    // shown again.
    if (timerId == kFibreTimer && nRemainTimeFlag == 1) strRemainTime = CountDownOneMinute(fRemainTime);
    if (timerId == kVoxelTimer && nVoxelRemainTimeFlag == 1) strRemainTime = CountDownOneSecond(fVoxelRemainTime);
    if (pDoc != nullptr && pDoc->m_pProgressWin) pDoc->m_pProgressWin->SetRemainTimeText(strRemainTime);
}

// The first tick comes a whole interval later, a minute or a second, and strRemainTime keeps its
// old text until then. Starting a countdown that already runs replaces its remaining time and
// restarts its interval. An unknown id leaves everything as it was, nTimerID included.
void CSmallWorldNetworkDlg::StartCountdown(int timerId, float remaining) {
    if (timerId == kFibreTimer) {
        fRemainTime = remaining;
        nRemainTimeFlag = 1;
        m_fibreTimer->start();
    } else if (timerId == kVoxelTimer) {
        fVoxelRemainTime = remaining;
        nVoxelRemainTimeFlag = 1;
        m_voxelTimer->start();
    } else {
        return;
    }
    nTimerID = timerId;
}

// The remaining time and the last line are kept; only the timer and its flag are reset. If both
// run and kVoxelTimer is stopped, nTimerID falls back to kFibreTimer, that is 1.
void CSmallWorldNetworkDlg::StopCountdown(int timerId) {
    if (timerId == kFibreTimer) {
        m_fibreTimer->stop();
        nRemainTimeFlag = 0;
    } else if (timerId == kVoxelTimer) {
        m_voxelTimer->stop();
        nVoxelRemainTimeFlag = 0;
    }
    // The other countdown, if it still runs, stays the running one.
    if (m_fibreTimer->isActive())
        nTimerID = kFibreTimer;
    else if (m_voxelTimer->isActive())
        nTimerID = kVoxelTimer;
    else
        nTimerID = kNoTimer;
}

bool CSmallWorldNetworkDlg::CountdownRunning(int timerId) const {
    // Asks the timer itself, not the estimate flag or nTimerID, which names one countdown even
    // when both run.
    if (timerId == kFibreTimer) return m_fibreTimer->isActive();
    if (timerId == kVoxelTimer) return m_voxelTimer->isActive();
    return false;
}

// QDialog's close event calls reject() on a visible dialog, so the countdowns are stopped there
// and need no stop here.
void CSmallWorldNetworkDlg::OnClose() { close(); }

void CSmallWorldNetworkDlg::reject() {
    // A running job goes on writing and reporting; only its countdowns stop.
    StopCountdown(kFibreTimer);
    StopCountdown(kVoxelTimer);
    nTimerID = kNoTimer;
    QDialog::reject();
}

// Some captions and measures differ in name: "Nodal SPL" runs NodalPathLength, "Shortest Path
// Length" runs CharacteristicPathLength, and "Network cluster" runs NetworkClustering.
void CSmallWorldNetworkDlg::OnGlobalEfficiency() { RunMeasure(NetworkMeasure::GlobalEfficiency); }
void CSmallWorldNetworkDlg::OnNodalSPL() { RunMeasure(NetworkMeasure::NodalPathLength); }
void CSmallWorldNetworkDlg::OnNGlobalEfficiency() { RunMeasure(NetworkMeasure::NodalGlobalEfficiency); }
void CSmallWorldNetworkDlg::OnNLocalEfficiency() { RunMeasure(NetworkMeasure::NodalLocalEfficiency); }
void CSmallWorldNetworkDlg::OnCentrality() { RunMeasure(NetworkMeasure::Centrality); }
void CSmallWorldNetworkDlg::OnShortestPathLength() { RunMeasure(NetworkMeasure::CharacteristicPathLength); }
void CSmallWorldNetworkDlg::OnLocalEfficiency() { RunMeasure(NetworkMeasure::LocalEfficiency); }
void CSmallWorldNetworkDlg::OnSmallWorld() { RunMeasure(NetworkMeasure::SmallWorldness); }
void CSmallWorldNetworkDlg::OnNetworkDegree() { RunMeasure(NetworkMeasure::NetworkDegree); }
void CSmallWorldNetworkDlg::OnNetworkCluster() { RunMeasure(NetworkMeasure::NetworkClustering); }
void CSmallWorldNetworkDlg::OnNodalDegree() { RunMeasure(NetworkMeasure::NodalDegree); }

// Every check comes before the launcher is touched, so a refused press leaves no job behind.
// UpdateData reads all the fields, so a word in "Sample" stops a measure too, though the measure
// does not use that value.
void CSmallWorldNetworkDlg::RunMeasure(NetworkMeasure measure) {
    // A field that is no number has been refused: nothing starts on values that were not typed.
    if (!UpdateData(true)) return;
    if (pDoc == nullptr) return;
    // A press while another job runs is refused like a menu pick: one job holds the DTI object.
    if (!pDoc->Jobs().IsIdle() || (m_measureJob != nullptr && m_measureJob->Running())) {
        pDoc->Prompts().ShowMessage(kAnotherJobIsRunning);
        return;
    }
    KVQ_DTIProcessing* dti = pDoc->m_pDTIProcessing.get();
    if (dti == nullptr) return;
    // Settings no measure can use are refused before the job, naming the field.
    std::filesystem::path connectivity;
    int nodes = 0;
    // Called for its verdict alone: the path and node count it fills in are not used afterwards,
    // and the run below is given the mode instead.
    if (!TemplateConnectivityFile(nDTIMode, connectivity, nodes)) {
        pDoc->Prompts().RefuseSetting(QString::fromStdString(FibreConnectivityReadFailure(nDTIMode)));
        return;
    }
    if (std::string problem; !CheckSparsity(fSparsity, problem)) {
        pDoc->Prompts().RefuseSetting(QString::fromStdString(problem));
        return;
    }
    // Made at the first press because it needs the document, which the constructor does not have.
    // Later presses reuse it, and its connection to the field refresh is therefore made once.
    if (m_measureJob == nullptr) {
        CVelmoranDoc* doc = pDoc;
        m_measureJob = new JobLauncher(JobWindow{doc->Prompts(), doc->Jobs(), doc->m_pProgressWin.get(), [doc] {
                                           if (doc->ActiveView()) doc->ActiveView()->ShowProgressWin();
                                       }},
                                       this);
        // Each position the bar takes refreshes the fields from the members, as the dialog always has.
        connect(m_measureJob, &JobLauncher::Progress, this, [this] { UpdateData(false); });
    }
    JobOptions options;
    options.what = QStringLiteral("compute the network measure");
    options.caption = QStringLiteral("Procedure is running, please waiting ....");
    // Copies for the worker: the window thread may change the members through UpdateData while the
    // job runs.
    const int mode = nDTIMode;
    const float sparsity = fSparsity;
    m_measureJob->Start(options, [measure, mode, sparsity, dti](JobContext& context) {
        const NetworkMeasureResult result =
            RunNetworkMeasure(measure, mode, sparsity, *dti, &context, [&context](int64_t done, int64_t total) {
                // Multiplying before dividing keeps the percentage: 45 of 90 gives 4500 / 90 = 50,
                // whereas 45 / 90 would already be 0 in whole numbers.
                context.ReportProgress(static_cast<int>(done * 100 / total));
            });
        return result.completed;
    });
}
