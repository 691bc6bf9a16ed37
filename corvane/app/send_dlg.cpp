/*
 * Sends the files of the chosen series to an archive. It gathers the files, loads the set-up
 * nodes, asks for a name or an address, and resolves the answer. SendFiles then runs on a file
 * job, and the outcome is reported once the job ends.
 */
#include "corvane/app/send_dlg.h"

#include <memory>

#include "corvane/app/dicom_copy.h"
#include "corvane/app/file_job.h"
#include "corvane/online/node_store.h"
#include "corvane/online/send.h"

namespace corvane {

namespace {

// The question lists each set-up node by name and address; with none it only explains how to type
// one.
std::string SendQuestion(std::size_t files, const std::vector<online::OnlineNode>& nodes) {
    std::string question = "Send " + std::to_string(files) + " files to which archive?\n\n";
    if (nodes.empty())
        return question +
               "Type AET@host:port or a DICOMweb URL (archives are set up in File > Online "
               "Database...)";
    question += "Set up:";
    for (const online::OnlineNode& node : nodes)
        question += " " + node.name + " (" + node.Address() + ")";
    return question + "\nor type AET@host:port or a DICOMweb URL";
}

// Failed files go into the details, so TellWithDetails is used only when at least one file failed.
void TellSent(platform::Prompts& prompts, const online::SendOutcome& outcome, std::size_t files,
              const std::string& address) {
    std::string text = "Sent " + std::to_string(outcome.sent) + " of " + std::to_string(files) +
                       " files to " + address;
    if (!outcome.error.empty()) text += "\n\n" + outcome.error;
    if (outcome.stopped) text += "\n\nStopped before the last file.";
    std::string details;
    for (const online::SendFailure& failure : outcome.failures)
        details += failure.file + ": " + failure.why + "\n";
    if (details.empty()) {
        prompts.Tell(text);
    } else {
        prompts.TellWithDetails(text, details);
    }
}

}  // namespace

void SendInteractively(const CTarnCatalog& catalogue, const std::vector<int>& series,
                       platform::Prompts& prompts, QWidget* parent) {
    const std::vector<std::string> files = FilesOfSeries(catalogue, series);
    // No files means nothing is asked at all.
    if (files.empty()) return;
    const std::vector<online::OnlineNode> nodes = online::LoadNodes(online::DefaultNodesFile());
    const std::optional<std::string> named =
        prompts.AskText(SendQuestion(files.size(), nodes), nodes.empty() ? "" : nodes[0].name);
    if (!named) return;
    // A nullopt covers typed text that names no set-up node and parses as neither form of address.
    const std::optional<online::OnlineNode> node = online::ResolveNode(*named, nodes);
    if (!node) {
        prompts.Tell("No archive called \"" + *named +
                     "\" is set up, and it is neither AET@host:port nor a DICOMweb URL");
        return;
    }
    // The work lambda fills the outcome and the done lambda reads it; the shared_ptr keeps it
    // alive after this function returns. The node and files are captured by value for the same
    // reason, while prompts is captured by reference and must outlive the job.
    auto outcome = std::make_shared<online::SendOutcome>();
    StartFileJob({"Send to Archive", "Sending to " + node->Address(), int(files.size()),
                  [node = *node, files, outcome](const platform::StopToken& stop,
                                                 const std::function<void()>& fileDone) {
                      *outcome = online::SendFiles(node, files, fileDone, stop);
                  },
                  [&prompts, outcome, count = files.size(),
                   address = node->Address()](const std::string& failure) {
                      // A non-empty failure from the job replaces any error that SendFiles put in
                      // the outcome.
                      if (!failure.empty()) outcome->error = failure;
                      TellSent(prompts, *outcome, count, address);
                  }},
                 parent);
}

}  // namespace corvane
