/*
 * Edits the list of named archives held in `m_nodes`, loaded from and saved to the nodes file. The
 * list widget and `m_nodes` stay row for row in step. `m_current` is the row the form shows, and
 * `KeepFields` writes the form back into that node before another row, a new entry or a save
 * replaces it. Test runs an echo against the form's contents on a job started with this window and
 * a message number, which `event` routes to `OnTested`. Save checks every entry and writes the
 * file only when all pass.
 */
#include "corvane/app/online_archives_dlg.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <set>

#include "corvane/app/control_ids.h"
#include "corvane/app/named_control.h"
#include "corvane/messages/user_messages.h"
#include "corvane/online/archive.h"
#include "corvane/online/node_store.h"

namespace corvane {
namespace {

// Trimmed, so spaces around a typed value never reach the stored node.
std::string Std(const QLineEdit* edit) {
    return edit->text().trimmed().toStdString();
}

}  // namespace

COnlineArchivesDlg::COnlineArchivesDlg(platform::Prompts* prompts, std::string nodesFile,
                                       QWidget* parent)
    : QDialog(parent),
      m_prompts(prompts),
      m_nodesFile(std::move(nodesFile)),
      m_nodes(online::LoadNodes(m_nodesFile)) {
    setWindowTitle("Archives");
    setObjectName("onlineArchives");
    m_list = Named(new QListWidget(this), id::kArchiveList);
    auto* fields = new QFormLayout;
    auto edit = [&](int id, const QString& label, const QString& hint = QString()) {
        auto* line = Named(new QLineEdit(this), id);
        line->setPlaceholderText(hint);
        fields->addRow(label, line);
        return line;
    };
    // `lowest` is 1 for the archive's port and 0 for the receive port, where 0 shows the special
    // value text instead of a number.
    auto port = [&](int id, const QString& label, int lowest) {
        auto* spin = Named(new QSpinBox(this), id);
        spin->setRange(lowest, 65535);
        fields->addRow(label, spin);
        return spin;
    };
    m_editName = edit(id::kArchiveName, "Name:");
    m_comboProtocol = Named(new QComboBox(this), id::kArchiveProtocol);
    // Index 0 is DIMSE and 1 DICOMweb; `ShowProtocol`, `ShowNode` and `NodeOfFields` all rely on
    // this order.
    m_comboProtocol->addItems({"DICOM (DIMSE)", "DICOMweb"});
    fields->addRow("Protocol:", m_comboProtocol);
    m_editAeTitle = edit(id::kArchiveAeTitle, "AE title:", "the archive's, e.g. PACS");
    m_editHost = edit(id::kArchiveHost, "Host:");
    m_spinPort = port(id::kArchivePort, "Port:", 1);
    m_editOurAeTitle = edit(id::kArchiveOurAeTitle, "Our AE title:");
    m_spinReceivePort = port(id::kArchiveReceivePort, "Receive on port:", 0);
    m_spinReceivePort->setSpecialValueText("none (C-GET only)");
    m_editUrl = edit(id::kArchiveUrl, "URL:", "https://pacs.example/dicom-web");
    m_editUser = edit(id::kArchiveUser, "User:");
    m_editPassword = edit(id::kArchivePassword, "Password:");
    m_editPassword->setEchoMode(QLineEdit::Password);
    m_editToken = edit(id::kArchiveToken, "Bearer token:", "instead of user and password");
    m_editToken->setEchoMode(QLineEdit::Password);
    m_editCaFile = edit(id::kArchiveCaFile, "CA file:", "to trust a hospital's own certificates");

    auto* btnNew = Named(new QPushButton("New", this), id::kArchiveNew);
    m_btnRemove = Named(new QPushButton("Remove", this), id::kArchiveRemove);
    m_btnTest = Named(new QPushButton("Test", this), id::kArchiveTest);
    auto* btnSave = Named(new QPushButton("Save", this), id::kArchiveSave);
    btnSave->setDefault(true);
    btnNew->setToolTip("Start a new archive entry");
    m_btnRemove->setToolTip("Forget the chosen archive");
    m_btnTest->setToolTip("Check that the archive answers (C-ECHO, or a DICOMweb query)");
    btnSave->setToolTip("Keep the entry and close");
    auto* btnCancel = new QPushButton("Cancel", this);
    m_status = Named(new QLabel(this), id::kArchiveStatus);
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* listColumn = new QVBoxLayout;
    listColumn->addWidget(m_list, 1);
    auto* listButtons = new QHBoxLayout;
    listButtons->addWidget(btnNew);
    listButtons->addWidget(m_btnRemove);
    listColumn->addLayout(listButtons);
    auto* fieldColumn = new QVBoxLayout;
    fieldColumn->addLayout(fields);
    fieldColumn->addWidget(m_btnTest, 0, Qt::AlignLeft);
    fieldColumn->addWidget(m_status);
    fieldColumn->addStretch(1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(listColumn, 1);
    columns->addLayout(fieldColumn, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addLayout(buttons);
    resize(700, 460);

    // Rows are added in `m_nodes` order, so row i names `m_nodes[i]`, which `OnNew` and `OnRemove`
    // keep true.
    for (const online::OnlineNode& node : m_nodes) m_list->addItem(Text(node.name));
    connect(m_list, &QListWidget::currentRowChanged, this, &COnlineArchivesDlg::OnSelected);
    // Renames the row as the name is typed; with no current row `item(-1)` is null and nothing
    // changes. The node itself changes only through `KeepFields`.
    connect(m_editName, &QLineEdit::textEdited, this, [this](const QString& name) {
        if (QListWidgetItem* item = m_list->item(m_current)) item->setText(name.trimmed());
    });
    connect(m_comboProtocol, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &COnlineArchivesDlg::ShowProtocol);
    connect(btnNew, &QPushButton::clicked, this, &COnlineArchivesDlg::OnNew);
    connect(m_btnRemove, &QPushButton::clicked, this, &COnlineArchivesDlg::OnRemove);
    connect(m_btnTest, &QPushButton::clicked, this, &COnlineArchivesDlg::OnTest);
    connect(btnSave, &QPushButton::clicked, this, &COnlineArchivesDlg::OnSave);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // An empty file opens on a fresh entry; otherwise selecting row 0 runs `OnSelected`, which
    // fills the form.
    if (m_nodes.empty()) {
        OnNew();
    } else {
        m_list->setCurrentRow(0);
    }
}

COnlineArchivesDlg::~COnlineArchivesDlg() {
    // The test job holds its own copy of the node and a share of the answer string, so stopping it
    // leaves nothing of the dialog in use.
    if (m_test) m_test->RequestStop();
}

void COnlineArchivesDlg::ShowProtocol() {
    // Only the chosen protocol's fields stay editable; the others keep their values and
    // `NodeOfFields` still reads them.
    const bool web = m_comboProtocol->currentIndex() == 1;
    for (QWidget* dimse : std::initializer_list<QWidget*>{m_editAeTitle, m_editHost, m_spinPort,
                                                          m_editOurAeTitle, m_spinReceivePort}) {
        dimse->setEnabled(!web);
    }
    for (QWidget* field : std::initializer_list<QWidget*>{m_editUrl, m_editUser, m_editPassword,
                                                          m_editToken, m_editCaFile}) {
        field->setEnabled(web);
    }
}

void COnlineArchivesDlg::ShowNode(const online::OnlineNode& node) {
    m_editName->setText(Text(node.name));
    m_comboProtocol->setCurrentIndex(node.protocol == online::NodeProtocol::DicomWeb ? 1 : 0);
    m_editAeTitle->setText(Text(node.calledAe));
    m_editHost->setText(Text(node.host));
    m_spinPort->setValue(node.port);
    m_editOurAeTitle->setText(Text(node.callingAe));
    m_spinReceivePort->setValue(node.receivePort);
    m_editUrl->setText(Text(node.url));
    m_editUser->setText(Text(node.user));
    m_editPassword->setText(Text(node.password));
    m_editToken->setText(Text(node.bearerToken));
    m_editCaFile->setText(Text(node.caFile));
    // Called directly because `currentIndexChanged` does not fire when this node has the same
    // protocol as the last one shown.
    ShowProtocol();
    m_status->clear();
}

online::OnlineNode COnlineArchivesDlg::NodeOfFields() const {
    online::OnlineNode node;
    node.name = Std(m_editName);
    node.protocol = m_comboProtocol->currentIndex() == 1 ? online::NodeProtocol::DicomWeb
                                                         : online::NodeProtocol::Dimse;
    node.calledAe = Std(m_editAeTitle);
    node.host = Std(m_editHost);
    node.port = m_spinPort->value();
    node.callingAe = Std(m_editOurAeTitle);
    node.receivePort = m_spinReceivePort->value();
    std::string url = Std(m_editUrl);
    // A URL that `DicomWebUrlOf` accepts is stored in the form it returns; anything else is kept
    // as typed.
    node.url = online::DicomWebUrlOf(url).value_or(url);
    node.user = Std(m_editUser);
    node.password = m_editPassword->text().toStdString();  // spaces may be part of it
    node.bearerToken = Std(m_editToken);
    node.caFile = Std(m_editCaFile);
    return node;
}

void COnlineArchivesDlg::KeepFields() {
    // With no current row, as after `OnNew` or `OnRemove` reset it, the form is written nowhere.
    if (m_current >= 0 && m_current < int(m_nodes.size())) {
        m_nodes[std::size_t(m_current)] = NodeOfFields();
    }
}

void COnlineArchivesDlg::OnSelected(int row) {
    // Must run before `m_current` changes, or the form would be saved into the newly chosen node
    // instead of the one it shows.
    KeepFields();
    m_current = row;
    const bool chosen = row >= 0 && row < int(m_nodes.size());
    m_btnRemove->setEnabled(chosen);
    m_btnTest->setEnabled(chosen);
    if (chosen) ShowNode(m_nodes[std::size_t(row)]);
}

void COnlineArchivesDlg::OnNew() {
    KeepFields();
    online::OnlineNode node;
    node.name = "Archive " + std::to_string(m_nodes.size() + 1);
    m_nodes.push_back(node);
    m_current = -1;  // the new row's fields are not the old row's
    m_list->addItem(Text(node.name));
    // Selecting the new row runs `OnSelected`, which finds no current row to keep and shows the
    // blank node.
    m_list->setCurrentRow(int(m_nodes.size()) - 1);
    m_editName->setFocus();
    m_editName->selectAll();
}

void COnlineArchivesDlg::OnRemove() {
    const int row = m_current;
    if (row < 0 || row >= int(m_nodes.size())) return;
    // Cleared before the row is taken, so if taking it moves the selection, `OnSelected` has no
    // row to write and the removed entry's form cannot land on a neighbour.
    m_current = -1;
    m_nodes.erase(m_nodes.begin() + row);
    delete m_list->takeItem(row);
}

void COnlineArchivesDlg::OnTest() {
    if (m_test) return;
    // Tests the form as it stands, unsaved edits included, not the stored node; an incomplete
    // entry is reported without contacting the archive.
    const online::OnlineNode node = NodeOfFields();
    const std::string problem = online::NodeProblem(node);
    if (!problem.empty()) {
        m_status->setText(Text(problem));
        return;
    }
    m_status->setText("Testing " + Text(node.Address()) + "...");
    m_btnTest->setEnabled(false);
    // The job writes the answer into this shared string and `OnTested` takes it from
    // `m_testAnswer`, so neither side needs the other alive.
    auto answer = std::make_shared<std::string>();
    m_testAnswer = answer;
    m_test = platform::Job::Start(
        [node, answer](const platform::StopToken&) {
            *answer = online::ArchiveFor(node, 10)->Echo();
            return true;
        },
        {m_sink.handle(), kMsgOnlineTested});
}

void COnlineArchivesDlg::OnTested() {
    m_test.reset();
    m_btnTest->setEnabled(m_current >= 0);
    // Taken out of the member so the answer is read once; with none set there is nothing to show.
    const std::shared_ptr<std::string> answer = std::move(m_testAnswer);
    if (!answer) return;
    // An empty answer from `Echo` is read as success; any other text is shown as the failure.
    m_status->setText(answer->empty() ? QString("The archive answered.") : Text(*answer));
}

void COnlineArchivesDlg::OnSave() {
    KeepFields();
    // Later checks overwrite earlier ones, so a duplicate name wins over a missing name, which
    // wins over `NodeProblem`. The first failing entry stops the save with nothing written;
    // entries "A" and "A" stop on the second as "Two archives are called A".
    std::set<std::string> names;
    for (const online::OnlineNode& node : m_nodes) {
        const std::string label = node.name.empty() ? std::string("An archive") : node.name;
        std::string problem = online::NodeProblem(node);
        if (node.name.empty()) problem = "Give the archive a name";
        if (!names.insert(node.name).second) problem = "Two archives are called " + node.name;
        if (!problem.empty()) {
            m_prompts->Tell(label + ": " + problem);
            return;
        }
    }
    // A non-empty message from `SaveNodes` is shown and the dialog stays open with the edits
    // intact.
    const std::string error = online::SaveNodes(m_nodesFile, m_nodes);
    if (!error.empty()) {
        m_prompts->Tell(error);
        return;
    }
    accept();
}

bool COnlineArchivesDlg::event(QEvent* event) {
    // Other events go to `QDialog`; every user message is consumed, and only `kMsgOnlineTested`
    // acts.
    if (event->type() != platform::UserMessageEvent::Type()) return QDialog::event(event);
    const platform::UserMessage& message =
        static_cast<platform::UserMessageEvent*>(event)->message();
    if (message.number == kMsgOnlineTested) OnTested();
    return true;
}

}  // namespace corvane
