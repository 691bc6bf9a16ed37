/*
 * Searches an archive for studies, lists them in a tree and retrieves the chosen studies or
 * series. Search and Retrieve each run as the single `m_job`, while each study's series query runs
 * on its own job kept in `m_seriesQueries` under a number. Every job fills a shared result object
 * and is started with this window and a message number; `event` dispatches that message to the
 * matching handler, which takes the result back from the member. `m_searchedNode` records the
 * archive the listed studies came from, and later series queries and retrieves use it. Closing
 * stops and waits for the main job, then drops the results so late messages find nothing.
 */
#include "corvane/app/online_database_dlg.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <map>

#include "corvane/app/control_ids.h"
#include "corvane/app/named_control.h"
#include "corvane/app/online_archives_dlg.h"
#include "corvane/messages/user_messages.h"
#include "corvane/online/archive.h"
#include "corvane/online/node_store.h"
#include "corvane/online/retrieve.h"
#include "platform/core/program_files.h"

namespace corvane {
namespace {

// `QSettings` key holding the name of the node last searched, shown in the archive field when the
// window opens.
constexpr const char* kNodeSetting = "online/node";
// Tree item data: the study's UID, for series rows the series' UID, and for
// study rows whether their series were asked for.
constexpr int kStudyRole = Qt::UserRole;
constexpr int kSeriesRole = Qt::UserRole + 1;
constexpr int kSeriesAskedRole = Qt::UserRole + 2;

// Negative counts show as an empty cell.
QString Count(int n) {
    return n < 0 ? QString() : QString::number(n);
}

}  // namespace

COnlineDatabaseDlg::COnlineDatabaseDlg(platform::Prompts* prompts, RetrievedCall onRetrieved,
                                       QWidget* parent)
    : QDialog(parent), m_prompts(prompts), m_onRetrieved(std::move(onRetrieved)) {
    setWindowTitle("Online Database");
    setObjectName("onlineDatabase");
    auto* fields = new QFormLayout;
    auto edit = [&](int id, const QString& label, const QString& hint) {
        auto* line = Named(new QLineEdit(this), id);
        line->setPlaceholderText(hint);
        fields->addRow(label, line);
        return line;
    };
    m_comboNode = Named(new QComboBox(this), id::kOnlineNode);
    m_comboNode->setEditable(true);
    // Typed addresses can be searched but are never added to the list of saved names.
    m_comboNode->setInsertPolicy(QComboBox::NoInsert);
    m_comboNode->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_comboNode->lineEdit()->setPlaceholderText(
        "a saved archive, AE title@host:port or a DICOMweb URL");
    // Filled before the saved text is set, so the last-searched node shows on opening even when it
    // is not a saved name.
    FillArchives();
    m_comboNode->setEditText(QSettings().value(kNodeSetting).toString());
    auto* btnArchives = Named(new QPushButton("Archives...", this), id::kOnlineArchives);
    btnArchives->setToolTip("Add, change, test or remove the archives known by name");
    auto* archive = new QHBoxLayout;
    archive->addWidget(m_comboNode, 1);
    archive->addWidget(btnArchives);
    fields->addRow("Archive:", archive);
    m_editPatient = edit(id::kOnlinePatient, "Patient name:", "* and ? as wildcards");
    m_editPatientId = edit(id::kOnlinePatientId, "Patient ID:", QString());
    auto* dates = new QHBoxLayout;
    m_editDateFrom = Named(new QLineEdit(this), id::kOnlineDateFrom);
    m_editDateTo = Named(new QLineEdit(this), id::kOnlineDateTo);
    m_editDateFrom->setPlaceholderText("YYYYMMDD");
    m_editDateTo->setPlaceholderText("YYYYMMDD");
    dates->addWidget(m_editDateFrom);
    dates->addWidget(new QLabel("to", this));
    dates->addWidget(m_editDateTo);
    fields->addRow("Study date:", dates);
    m_editModality = edit(id::kOnlineModality, "Modality:", "CT, MR, ...");
    m_editAccession = edit(id::kOnlineAccession, "Accession number:", QString());

    m_btnSearch = Named(new QPushButton("Search", this), id::kOnlineSearch);
    m_btnSearch->setDefault(true);
    m_btnSearch->setToolTip("Ask the archive for the studies that match (Enter)");
    m_results = Named(new QTreeWidget(this), id::kOnlineResults);
    // Columns are in the order `OnQueried` and `OnSeriesQueried` fill them; UIDs are kept as item
    // data, not columns.
    m_results->setHeaderLabels(
        {"Patient", "Date", "Description", "Modalities", "Series", "Images", "ID"});
    // Several rows may be chosen at once; `OnRetrieve` merges them per study.
    m_results->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_results->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_btnRetrieve = Named(new QPushButton("Retrieve", this), id::kOnlineRetrieve);
    m_btnCancel = Named(new QPushButton("Cancel", this), id::kOnlineCancel);
    m_btnCancel->setEnabled(false);
    m_btnRetrieve->setToolTip(
        "Bring the chosen studies or series here and open them; images already here are not "
        "fetched again");
    m_btnCancel->setToolTip("Stop the search or retrieve; what arrived is kept");
    m_progress = Named(new QProgressBar(this), id::kOnlineProgress);
    // A range of 0 to 1 keeps the bar empty rather than in Qt's busy state until progress arrives.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_status = Named(new QLabel(this), id::kOnlineStatus);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_progress, 1);
    buttons->addWidget(m_btnRetrieve);
    buttons->addWidget(m_btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addWidget(m_btnSearch, 0, Qt::AlignRight);
    layout->addWidget(m_results, 1);
    layout->addLayout(buttons);
    layout->addWidget(m_status);
    resize(820, 560);

    connect(m_btnSearch, &QPushButton::clicked, this, &COnlineDatabaseDlg::OnSearch);
    connect(btnArchives, &QPushButton::clicked, this, &COnlineDatabaseDlg::OnArchives);
    connect(m_results, &QTreeWidget::itemExpanded, this, &COnlineDatabaseDlg::OnStudyExpanded);
    connect(m_btnRetrieve, &QPushButton::clicked, this, &COnlineDatabaseDlg::OnRetrieve);
    connect(m_btnCancel, &QPushButton::clicked, this, &COnlineDatabaseDlg::OnCancel);
}

COnlineDatabaseDlg::~COnlineDatabaseDlg() {
    if (m_job) m_job->RequestStop();
}

void COnlineDatabaseDlg::SetWorking(bool working, const QString& status) {
    // Search and Retrieve are off while working; Cancel is on only while something can be stopped.
    m_btnSearch->setEnabled(!working);
    m_btnRetrieve->setEnabled(!working);
    m_btnCancel->setEnabled(working);
    m_status->setText(status);
}

void COnlineDatabaseDlg::OnSearch() {
    // A search is refused while a search or retrieve is running.
    if (m_job) return;
    // The nodes file is read fresh, so archives saved since the window opened are found.
    const std::optional<online::OnlineNode> node =
        online::ResolveNode(m_comboNode->currentText().trimmed().toStdString(),
                            online::LoadNodes(online::DefaultNodesFile()));
    if (!node) {
        m_prompts->Tell(
            "Choose a saved archive, or enter one as AE title@host:port (for example "
            "PACS@10.0.0.5:104) or as a DICOMweb URL");
        return;
    }
    online::StudyQuery query;
    query.patientName = m_editPatient->text().trimmed().toStdString();
    query.patientId = m_editPatientId->text().trimmed().toStdString();
    query.modality = m_editModality->text().trimmed().toUpper().toStdString();
    query.accessionNumber = m_editAccession->text().trimmed().toStdString();
    const std::string from = m_editDateFrom->text().trimmed().toStdString();
    const std::string to = m_editDateTo->text().trimmed().toStdString();
    // Either date may be left out: only a start gives "FROM-", only an end gives "-TO", and with
    // both empty no range is sent at all.
    if (!from.empty() || !to.empty()) {
        const std::optional<std::string> range = online::DateRangeOf(from + "-" + to);
        if (!range) {
            m_prompts->Tell("Study dates are written YYYYMMDD, the first not after the second");
            return;
        }
        query.dateRange = *range;
    }
    // Remembered only once the node and the dates have passed their checks.
    QSettings().setValue(kNodeSetting, QString::fromStdString(node->name));
    auto answer = std::make_shared<online::QueryAnswer>();
    // The job writes into `answer` while `OnQueried` later takes it from `m_query`; if
    // `closeEvent` drops `m_query` first, the late message finds nothing.
    m_query = answer;
    m_searchedNode = node;
    // Forgetting pending series queries makes their answers, which belong to the old list, find no
    // entry and be ignored.
    m_seriesQueries.clear();
    m_results->clear();
    SetWorking(true, "Searching " + Text(node->Address()) + "...");
    m_job = platform::Job::Start(
        [node = *node, query, answer](const platform::StopToken& stop) {
            *answer = online::ArchiveFor(node)->FindStudies(query, online::kMaxStudies, stop);
            return true;
        },
        {m_sink.handle(), kMsgOnlineQueried});
}

void COnlineDatabaseDlg::FillArchives() {
    const QString text = m_comboNode->currentText();
    m_comboNode->clear();
    for (const online::OnlineNode& node : online::LoadNodes(online::DefaultNodesFile()))
        m_comboNode->addItem(Text(node.name));
    m_comboNode->setEditText(text);
}

void COnlineDatabaseDlg::OnArchives() {
    auto* archives = new COnlineArchivesDlg(m_prompts, online::DefaultNodesFile(), this);
    archives->setAttribute(Qt::WA_DeleteOnClose);
    connect(archives, &QDialog::accepted, this, &COnlineDatabaseDlg::FillArchives);
    archives->open();
}

void COnlineDatabaseDlg::OnQueried() {
    m_job.reset();
    const std::shared_ptr<online::QueryAnswer> answer = std::move(m_query);
    if (!answer) return;  // the window was closed meanwhile
    for (const online::StudyRow& s : answer->studies) {
        auto* study = new QTreeWidgetItem(
            m_results, {Text(s.patientName), Text(s.studyDate), Text(s.description),
                        Text(s.modalities), Count(s.series), Count(s.images), Text(s.patientId)});
        study->setData(0, kStudyRole, Text(s.studyUid));
        study->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    QString status = answer->studies.size() == 1
                         ? QString("1 study")
                         : QString("%1 studies").arg(answer->studies.size());
    if (answer->capped) status = Text(online::CappedMessage());
    SetWorking(false, status);
    if (!answer->error.empty()) m_prompts->Tell(answer->error);
}

// A study's series are asked for the first time its row opens, on a job of
// their own, so that a long list costs one query and not one per study.
void COnlineDatabaseDlg::OnStudyExpanded(QTreeWidgetItem* study) {
    // Series rows (which have a parent), studies already asked and a window with no search yet ask
    // for nothing.
    if (study->parent() || study->data(0, kSeriesAskedRole).toBool() || !m_searchedNode) return;
    study->setData(0, kSeriesAskedRole, true);
    auto results = std::make_shared<SeriesResults>();
    results->studyUid = study->data(0, kStudyRole).toString().toStdString();
    // The number travels as the message's `wParam` and is how `OnSeriesQueried` finds this query
    // again.
    const std::uintptr_t number = m_nextSeriesQuery++;
    SeriesQuery& query = m_seriesQueries[number];
    query.results = results;
    query.job = platform::Job::Start(
        [node = *m_searchedNode, results](const platform::StopToken& stop) {
            results->error =
                online::ArchiveFor(node)->FindSeries(results->studyUid, results->rows, stop);
            return true;
        },
        {m_sink.handle(), kMsgOnlineSeries, number});
    // An archive may take its time over a study's series: Cancel stops it.
    m_btnCancel->setEnabled(true);
    // Search and Retrieve stay enabled; a series query does not block them.
    m_status->setText("Asking for the study's series...");
}

void COnlineDatabaseDlg::OnSeriesQueried(std::uintptr_t number) {
    const auto found = m_seriesQueries.find(number);
    if (found == m_seriesQueries.end()) return;  // from a list searched over since
    const std::shared_ptr<SeriesResults> results = found->second.results;
    // Erased before the check below, so this query already counts as finished there.
    m_seriesQueries.erase(found);
    const bool stopped = results->error == online::kStopped;
    // The working state ends only when no search, retrieve or other series query is still out; a
    // stopped query is not reported as an error.
    if (!m_job && m_seriesQueries.empty()) SetWorking(false, stopped ? "Stopped" : "");
    if (!results->error.empty() && !stopped) m_prompts->Tell(results->error);
    const QString studyUid = Text(results->studyUid);
    // Each listed row with this study UID gets the series as children, carrying the study and
    // series UIDs that `OnRetrieve` reads.
    for (int i = 0; i < m_results->topLevelItemCount(); ++i) {
        QTreeWidgetItem* study = m_results->topLevelItem(i);
        if (study->data(0, kStudyRole).toString() != studyUid) continue;
        for (const online::SeriesRow& r : results->rows) {
            auto* series = new QTreeWidgetItem(
                study, {"Series " + Text(r.number), QString(), Text(r.description),
                        Text(r.modality), QString(), Count(r.images), QString()});
            series->setData(0, kStudyRole, studyUid);
            series->setData(0, kSeriesRole, Text(r.seriesUid));
        }
        // A study that turned out to have no series loses its expand arrow.
        study->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    }
}

void COnlineDatabaseDlg::OnRetrieve() {
    if (m_job) return;
    // From the archive the list came from, whatever the field says now.
    const std::optional<online::OnlineNode> node = m_searchedNode;
    // Whole studies where a study row is chosen, else the chosen series.
    std::map<std::string, std::vector<std::string>> wanted;
    for (const QTreeWidgetItem* item : m_results->selectedItems()) {
        const std::string study = item->data(0, kStudyRole).toString().toStdString();
        const std::string series = item->data(0, kSeriesRole).toString().toStdString();
        // A study row turns its entry into a single empty string, meaning the whole study, and
        // drops any series already listed; a series is added only while its study is not marked
        // whole. Choosing series A, then its study, then series B gives just the whole study.
        if (series.empty()) {
            wanted[study].clear();
            wanted[study].push_back(std::string());
        } else if (wanted[study].empty() || !wanted[study].front().empty()) {
            wanted[study].push_back(series);
        }
    }
    if (!node || wanted.empty()) {
        m_prompts->Tell("Choose the studies or series to retrieve");
        return;
    }
    std::vector<online::RetrieveRequest> requests;
    for (const auto& [study, series] : wanted) {
        online::RetrieveRequest request{study, {}, platform::WritableProgramFolder()};
        // A whole-study request keeps `seriesUids` empty.
        if (!series.front().empty()) request.seriesUids = series;
        requests.push_back(std::move(request));
    }
    auto results = std::make_shared<RetrieveResults>();
    m_retrieve = results;
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    SetWorking(true, "Retrieving...");
    // Copied into the job so its progress callback can post to this dialog from inside the job.
    const platform::WindowHandle window = m_sink.handle();
    m_job = platform::Job::Start(
        [node = *node, requests, results, window](const platform::StopToken& stop) {
            const std::unique_ptr<online::Archive> archive = online::ArchiveFor(node);
            for (const online::RetrieveRequest& request : requests) {
                // A stop ends the loop between studies, and a retrieve already under way receives
                // the same token.
                if (stop.StopRequested()) break;
                const online::RetrieveOutcome outcome = online::Retrieve(
                    *archive, request,
                    [window](int done, int total) {
                        // `done` and `total` ride in `wParam` and `lParam`; `event` turns them
                        // into the bar's value and range.
                        platform::PostUserMessage(window, kMsgOnlineImage, std::uintptr_t(done),
                                                  std::intptr_t(total));
                    },
                    stop);
                if (!outcome.error.empty()) results->problems.push_back(outcome.error);
                for (const std::string& line : outcome.notFetched)
                    results->problems.push_back(line);
                results->incompleteSeries.insert(results->incompleteSeries.end(),
                                                 outcome.incompleteSeries.begin(),
                                                 outcome.incompleteSeries.end());
                // Only folders holding something, fetched now or found cached, are handed on to be
                // opened.
                if (!outcome.folder.empty() && outcome.fetched + outcome.cached > 0)
                    results->folders.push_back(outcome.folder);
                // Overwritten for each request, so `stopped` is the value from the last request
                // run.
                results->stopped = outcome.stopped;
            }
            return true;
        },
        {window, kMsgOnlineRetrieved});
}

void COnlineDatabaseDlg::OnRetrieved() {
    m_job.reset();
    const std::shared_ptr<RetrieveResults> results = std::move(m_retrieve);
    if (!results) return;
    SetWorking(false, results->stopped ? "Retrieve cancelled; what arrived is kept" : "Retrieved");
    if (!results->problems.empty()) {
        std::string details;
        for (const std::string& line : results->problems) details += line + "\n";
        // All problems go into one prompt's details, one per line, rather than a prompt each.
        m_prompts->TellWithDetails("Not everything could be retrieved", details);
    }
    // The folders are opened even when some images are missing, together with the list of
    // incomplete series.
    if (!results->folders.empty() && m_onRetrieved)
        m_onRetrieved(results->folders, results->incompleteSeries);
}

void COnlineDatabaseDlg::OnCancel() {
    // With nothing running, Cancel does nothing; otherwise the status reads "Stopping..." until
    // each job's message arrives.
    if (!m_job && m_seriesQueries.empty()) return;
    if (m_job) m_job->RequestStop();
    // Every pending series query is asked to stop too, so one Cancel reaches all outstanding work.
    for (auto& [number, query] : m_seriesQueries) query.job->RequestStop();
    m_status->setText("Stopping...");
}

bool COnlineDatabaseDlg::event(QEvent* event) {
    if (event->type() != platform::UserMessageEvent::Type()) return QDialog::event(event);
    const platform::UserMessage& message =
        static_cast<platform::UserMessageEvent*>(event)->message();
    switch (message.number) {
        case kMsgOnlineQueried:
            OnQueried();
            break;
        case kMsgOnlineImage:
            // The total is raised to at least 1, since a 0 to 0 range would put the bar into its
            // busy state.
            m_progress->setRange(0, std::max(int(message.lParam), 1));
            m_progress->setValue(int(message.wParam));
            break;
        case kMsgOnlineRetrieved:
            OnRetrieved();
            break;
        case kMsgOnlineSeries:
            OnSeriesQueried(message.wParam);
            break;
        default:
            break;
    }
    // Every user message is consumed; unknown numbers are ignored.
    return true;
}

// Closing stops the work and waits for it: nothing is left writing.
void COnlineDatabaseDlg::closeEvent(QCloseEvent* event) {
    if (m_job) {
        m_job->RequestStop();
        // Waits so that the job has finished writing its results before they are dropped.
        m_job->Wait();
        m_job.reset();
        // Dropping these makes a message the finished job already posted find nothing in
        // `OnQueried` or `OnRetrieved`.
        m_query.reset();
        m_retrieve.reset();
        SetWorking(false, QString());
    }
    // Series queries are forgotten without waiting; a late answer from one finds no entry.
    m_seriesQueries.clear();
    QDialog::closeEvent(event);
}

}  // namespace corvane
