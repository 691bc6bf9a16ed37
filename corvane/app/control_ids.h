/*
 * Holds the numbers that name the main window, its controls and its commands, and the controls of
 * the Online Database and archive windows. Each control's objectName is its number as text. A
 * number only needs to be distinct within one window; the main window's kSearch and the About
 * dialog's notice both use 1018. No value in this namespace repeats another.
 */
#pragma once

namespace corvane {

// Control and command identifiers of the main window; each control carries
// its number as its objectName.
namespace id {
constexpr int kMainDialog = 102;
constexpr int kViewerDialog = 151;  // a viewer window
constexpr int kOpenFile = 1010;
// Control numbers fall in two ranges, four-digit ones and five-digit 20xxx ones. A control is
// found by its value, so a change here must go together with anything that looks the control up.
constexpr int kScanFolder = 20030;
constexpr int kFolderEdit = 1000;
constexpr int kSliceLocation = 20090;
constexpr int kSeriesNo = 20100;
constexpr int kInstanceNumber = 20131;
constexpr int kSeriesTime = 20130;
constexpr int kProtocolName = 20110;
constexpr int kSequenceName = 20120;
constexpr int kPatientList = 20010;
constexpr int kSeriesList = 20021;
constexpr int kPrevious = 1015;
constexpr int kPlay = 1012;
constexpr int kNext = 1016;
constexpr int kImageIndex = 1013;
constexpr int kSaveBmp = 20052;
constexpr int kSearch = 1018;
constexpr int kWholeSequence = 1009;
constexpr int kPreviewFrame = 1003;
constexpr int kFilterEdit = 1022;
constexpr int kClearFilter = 1023;
constexpr int kHeaderList = 1007;
constexpr int kStatusLine = 1017;

// Exit, About and Update sit in the 327xx range; the other commands sit in the 20xxx range beside
// the controls.
constexpr int kCommandExit = 32771;
constexpr int kCommandAbout = 32772;
constexpr int kCommandUpdate = 32778;
constexpr int kCommandExportLocal = 20050;
constexpr int kCommandOnlineDatabase = 20060;
constexpr int kCommandOpenTree = 20070;
constexpr int kCommandExportDicom = 20200;
constexpr int kCommandSend = 20210;

// The Online Database window.
constexpr int kOnlineNode = 1301;
// The Online Database fields run without gaps from 1301 to 1314.
constexpr int kOnlinePatient = 1302;
constexpr int kOnlinePatientId = 1303;
constexpr int kOnlineDateFrom = 1304;
constexpr int kOnlineDateTo = 1305;
constexpr int kOnlineModality = 1306;
constexpr int kOnlineAccession = 1307;
constexpr int kOnlineSearch = 1308;
constexpr int kOnlineResults = 1309;
constexpr int kOnlineRetrieve = 1310;
constexpr int kOnlineCancel = 1311;
constexpr int kOnlineProgress = 1312;
constexpr int kOnlineStatus = 1313;
constexpr int kOnlineArchives = 1314;

// The archives the Online Database window knows by name.
constexpr int kArchiveList = 1320;
// The archive editor fields run without gaps from 1320 to 1337.
constexpr int kArchiveName = 1321;
constexpr int kArchiveProtocol = 1322;
constexpr int kArchiveAeTitle = 1323;
constexpr int kArchiveHost = 1324;
constexpr int kArchivePort = 1325;
constexpr int kArchiveOurAeTitle = 1326;
constexpr int kArchiveReceivePort = 1327;
constexpr int kArchiveUrl = 1328;
constexpr int kArchiveUser = 1329;
constexpr int kArchivePassword = 1330;
constexpr int kArchiveToken = 1331;
constexpr int kArchiveCaFile = 1332;
constexpr int kArchiveNew = 1333;
constexpr int kArchiveRemove = 1334;
constexpr int kArchiveTest = 1335;
constexpr int kArchiveStatus = 1336;
constexpr int kArchiveSave = 1337;
}  // namespace id

}  // namespace corvane
