#pragma once

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "corvane/online/online_node.h"
#include "platform/core/job.h"
#include "platform/core/prompts.h"
#include "platform/qt/qt_message_sink.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

namespace corvane {

// The archives the Online Database window knows by name: add, change,
// remove, test (C-ECHO or a QIDO-RS request, as a job) and save them to
// nodesFile, which is kept readable by the user alone.
class COnlineArchivesDlg : public QDialog {
    Q_OBJECT

  public:
    // prompts is borrowed (the main window's outlives this window).
    COnlineArchivesDlg(platform::Prompts* prompts, std::string nodesFile,
                       QWidget* parent = nullptr);
    ~COnlineArchivesDlg() override;

  protected:
    bool event(QEvent* event) override;

  private:
    void OnSelected(int row);
    void OnNew();
    void OnRemove();
    void OnTest();
    void OnTested();
    void OnSave();
    void ShowProtocol();
    void ShowNode(const online::OnlineNode& node);
    online::OnlineNode NodeOfFields() const;
    // Keeps the fields' node in the list before another is shown.
    void KeepFields();

    platform::Prompts* m_prompts;  // borrowed
    std::string m_nodesFile;
    std::vector<online::OnlineNode> m_nodes;
    int m_current = -1;
    platform::QtMessageSink m_sink{this};
    std::unique_ptr<platform::Job> m_test;
    std::shared_ptr<std::string> m_testAnswer;  // written by the test job

    QListWidget* m_list;
    QLineEdit* m_editName;
    QComboBox* m_comboProtocol;
    QLineEdit* m_editAeTitle;
    QLineEdit* m_editHost;
    QSpinBox* m_spinPort;
    QLineEdit* m_editOurAeTitle;
    QSpinBox* m_spinReceivePort;
    QLineEdit* m_editUrl;
    QLineEdit* m_editUser;
    QLineEdit* m_editPassword;
    QLineEdit* m_editToken;
    QLineEdit* m_editCaFile;
    QPushButton* m_btnRemove;
    QPushButton* m_btnTest;
    QLabel* m_status;
};

}  // namespace corvane
