// The header list: the header of the image the preview shows, read from its
// own file when that is not the file the series' snapshot came from.

#include <QScrollBar>

#include "corvane/app/tarnbrook_dlg.h"
#include "corvane/catalogue/header_rows.h"
#include "corvane/messages/user_messages.h"

namespace corvane {
namespace {

constexpr const char* kContainerEmpty = "The image container is empty";

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

void CTarnbrookDlg::FillHeaderList(int series, const std::string& search) {
    const auto records = m_pCatalogue->Read();
    const CTarnImageInfo* s = records->series.At(series);
    if (!s) return;
    for (const HeaderListRow& row : HeaderListRows(HeaderShown(*s), search)) {
        m_listInfo->AppendRow({Text(row.tag), Text(row.value), Text(row.description)});
    }
}

// The shown image's own header once it has been read; the series' snapshot
// until then (and where it cannot be read).
const TagTable& CTarnbrookDlg::HeaderShown(const CTarnImageInfo& s) {
    const std::string path = HeaderFileToRead(s, m_nHeaderImage);
    if (path.empty()) return s.header;
    if (const ImageHeader* read = m_headerCache.Find(path)) {
        if (read->header) return *read->header;
        return s.header;
    }
    if (!m_headerDictionary) {
        m_headerDictionary =
            std::make_shared<const TagTable>(m_pCatalogue->Read()->series.dictionary);
    }
    m_headerWanted = path;
    if (!m_headerJob) StartHeaderRead();
    return s.header;
}

void CTarnbrookDlg::StartHeaderRead() {
    // The path stays should the read fail without a word.
    m_headerRead = std::make_shared<ImageHeader>(ImageHeader{m_headerWanted, nullptr, {}});
    m_headerJob =
        StartHeaderReadJob(m_headerWanted, m_headerDictionary, m_headerRead,
                           {m_sink.handle(), kMsgHeaderRead, ++m_nHeaderReads}, &m_uiCalls.queue());
}

// One read at a time: a header wanted while another was read is read next,
// unless the preview has moved on to one already at hand.
void CTarnbrookDlg::OnHeaderRead(std::uintptr_t number) {
    if (!m_headerJob || number != m_nHeaderReads) return;  // a read since forgotten
    m_headerJob.reset();
    ImageHeader read = std::move(*m_headerRead);
    m_headerRead.reset();
    const bool wanted = read.path == m_headerWanted;
    if (!read.header && read.error.empty()) read.error = "The file cannot be read";
    if (wanted && !read.header) {
        m_staticStatus->setText(
            QString::fromStdString(read.path + " - its header cannot be read: " + read.error));
    }
    m_headerCache.Store(std::move(read));
    if (!wanted && !m_headerWanted.empty() && !m_headerCache.Find(m_headerWanted)) {
        StartHeaderRead();
        return;
    }
    if (wanted) RefreshHeaderKeepingPlace();
}

void CTarnbrookDlg::RefreshHeaderKeepingPlace() {
    const int scrolled = m_listInfo->verticalScrollBar()->value();
    RefreshHeaderList();
    m_listInfo->verticalScrollBar()->setValue(scrolled);
}

void CTarnbrookDlg::FollowShownImage(int image) {
    if (image == m_nHeaderImage) return;
    m_nHeaderImage = image;
    if (m_listInfo->rowCount() == 0 && m_editFilter->text().isEmpty()) return;
    RefreshHeaderKeepingPlace();
}

void CTarnbrookDlg::ForgetHeaders() {
    if (m_headerJob) m_headerJob->RequestStop();
    m_headerJob.reset();  // waits for the read, whose message then finds no job
    m_headerRead.reset();
    m_headerCache.Clear();
    m_headerDictionary.reset();
    m_headerWanted.clear();
    m_nHeaderImage = 0;
}

void CTarnbrookDlg::ShowHeader() {
    if (m_bThreadRunning || !m_pCatalogue) return;
    if (m_pCatalogue->Read()->series.Count() == 0) {
        m_prompts->Tell(kContainerEmpty);
        return;
    }
    FillHeaderList(std::max(m_nCurrentSeries, 0), std::string());
}

void CTarnbrookDlg::RefreshHeaderList() {
    if (!m_pCatalogue || m_bThreadRunning) return;
    const std::string search = NormalizeSearch(m_editFilter->text().toStdString());
    m_listInfo->Clear();
    if (search.empty()) {
        ShowHeader();
        return;
    }
    FillHeaderList(std::max(m_nCurrentSeries, 0), search);
}

void CTarnbrookDlg::OnFilterChanged() {
    RefreshHeaderList();
}

void CTarnbrookDlg::OnClearFilter() {
    if (!m_pCatalogue || m_bThreadRunning) return;
    m_editFilter->setText(QString());
    m_listInfo->Clear();
    ShowHeader();
}

}  // namespace corvane
