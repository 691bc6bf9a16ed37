#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "corvane/online/online_node.h"
#include "corvane/online/study_query.h"
#include "platform/core/job.h"
#include "platform/core/prompts.h"
#include "platform/qt/qt_message_sink.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace corvane {

// The Online Database window: finds studies on a DICOM archive (one set up
// by name, or written inline) and brings the chosen studies or series into
// the online cache. All network work runs
// as jobs; the window only wires controls to them.
class COnlineDatabaseDlg : public QDialog {
    Q_OBJECT

  public:
    using Folders = std::vector<std::string>;
    using SeriesUids = std::vector<std::string>;
    using RetrievedCall = std::function<void(const Folders&, const SeriesUids& incomplete)>;
    // onRetrieved receives the study folders that images came into and the
    // series that did not come whole. prompts is borrowed (the main
    // window's outlives this window).
    COnlineDatabaseDlg(platform::Prompts* prompts, RetrievedCall onRetrieved,
                       QWidget* parent = nullptr);
    ~COnlineDatabaseDlg() override;

    bool working() const { return m_job != nullptr; }

  protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    // What a series query found, read by the window once its job has ended.
    struct SeriesResults {
        std::string studyUid;
        std::vector<online::SeriesRow> rows;
        std::string error;
    };
    // A study's series are asked for when its row is first opened.
    struct SeriesQuery {
        std::unique_ptr<platform::Job> job;
        std::shared_ptr<SeriesResults> results;
    };
    // What a retrieve job did, the same way.
    struct RetrieveResults {
        std::vector<std::string> folders;
        std::vector<std::string> problems;
        std::vector<std::string> incompleteSeries;
        bool stopped = false;
    };

    void OnSearch();
    void OnArchives();
    void FillArchives();
    void OnRetrieve();
    void OnCancel();
    void OnQueried();
    void OnStudyExpanded(QTreeWidgetItem* item);
    void OnSeriesQueried(std::uintptr_t number);
    void OnRetrieved();
    void SetWorking(bool working, const QString& status);

    platform::Prompts* m_prompts;  // borrowed
    RetrievedCall m_onRetrieved;
    platform::QtMessageSink m_sink{this};
    std::unique_ptr<platform::Job> m_job;
    std::shared_ptr<online::QueryAnswer> m_query;  // written by the search job
    std::shared_ptr<RetrieveResults> m_retrieve;
    std::optional<online::OnlineNode> m_searchedNode;  // the archive the list came from
    std::map<std::uintptr_t, SeriesQuery> m_seriesQueries;
    std::uintptr_t m_nextSeriesQuery = 1;

    QComboBox* m_comboNode;
    QLineEdit* m_editPatient;
    QLineEdit* m_editPatientId;
    QLineEdit* m_editDateFrom;
    QLineEdit* m_editDateTo;
    QLineEdit* m_editModality;
    QLineEdit* m_editAccession;
    QPushButton* m_btnSearch;
    QTreeWidget* m_results;
    QPushButton* m_btnRetrieve;
    QPushButton* m_btnCancel;
    QProgressBar* m_progress;
    QLabel* m_status;
};

}  // namespace corvane
