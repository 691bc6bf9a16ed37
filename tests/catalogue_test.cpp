/*
 * Tests the catalogue builder end to end. Each scan test writes DICOM or other files into a
 * TempDir, hands their paths to a CTarnCatalog with SetFiles, and runs the job synchronously
 * through Drive. The records read back through Read() are then checked. ScriptedPrompts records
 * every message shown and answers questions from answers queued before the scan. Drive counts the
 * job's progress and change messages and lets a test act on the running job at a chosen change.
 * Other tests call helpers directly: image slot ordering, series-time comparison, case folding,
 * display rendering, header search and the shown names.
 */
#include "corvane/catalogue/catalogue.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "common/version/version_file.h"
#include "corvane/catalogue/builder.h"
#include "corvane/catalogue/header_rows.h"
#include "corvane/catalogue/headless_scan.h"
#include "corvane/catalogue/scan_summary.h"
#include "corvane/catalogue/series_display.h"
#include "corvane/catalogue/series_time.h"
#include "corvane/catalogue/text_compare.h"
#include "corvane/export/xv_file.h"
#include "corvane/messages/user_messages.h"
#include "platform/core/message_queue.h"
#include "platform/core/scripted_prompts.h"
#include "platform/core/worker_thread.h"
#include "tests/support/catalogue_files.h"
#include "tests/support/dicom_fixture.h"
#include "tests/support/raw_dicom.h"
#include "tests/support/temp_dir.h"

using namespace corvane;
using testing_support::DicomFixture;
using testing_support::FileSpec;
using testing_support::TempDir;
using testing_support::Write;

namespace {

// Runs a job on the catalogue the way the main window does and counts its
// messages; onChanged sees each change with the job, to stop it.
struct WorkerRun {
    // Counts kMsgProgressStep messages.
    int progress = 0;
    // Counts kMsgCatalogueChanged messages.
    int changed = 0;
};

// scan=false takes the single-file load path used by SingleFileLoadTellsTheReaderError. onChanged
// gets the 1-based number of each change together with the running job.
WorkerRun Drive(CTarnCatalog& c, platform::Prompts& prompts, bool scan = true,
                const std::function<void(int, platform::Job&)>& onChanged = {}) {
    WorkerRun run;
    RunHeadless(c, prompts, scan, [&](const platform::UserMessage& m, platform::Job& job) {
        // The counter is incremented before the callback is called, so the first change passes 1.
        // The two change lines exclude each other, so each change is counted once either way.
        if (m.number == kMsgCatalogueChanged && onChanged) onChanged(++run.changed, job);
        if (m.number == kMsgCatalogueChanged && !onChanged) ++run.changed;
        if (m.number == kMsgProgressStep) ++run.progress;
    });
    return run;
}

// Series i of a catalogue no job is writing any more.
const CTarnImageInfo& Series(const CTarnCatalog& c, int i) {
    // At returns null past the last series (see EmptyCatalogueHasNoSeries). Throwing instead makes
    // a wrong series index fail the test rather than dereference null.
    const CTarnImageInfo* s = c.Read()->series.At(i);
    if (!s) throw std::out_of_range("no series " + std::to_string(i));
    return *s;
}

void DefaultGrouping(CTarnCatalog& c) {
    // Sets the four grouping flags. groupByInstanceNumber keeps the catalogue's own value.
    c.groupBySeriesNumber = c.groupBySeriesTime = c.groupByProtocolName = c.groupBySequenceName = 1;
}

TEST(CatalogueRecords, EmptyCatalogueHasNoSeries) {
    CTarnCatalog c;
    const auto records = c.Read();
    EXPECT_EQ(records->series.Count(), 0);
    // An index past the end gives nullptr rather than throwing.
    EXPECT_EQ(records->series.At(0), nullptr);
    // Sharing a series that does not exist holds nothing, yet Read() on that share still answers
    // with a count of 0.
    EXPECT_FALSE(c.ShareSeries(0).Holds());  // a second view on the same thread
    EXPECT_EQ(c.ShareSeries(0).Read()->count, 0);
    // The tag dictionary has 1632 rows before any file is read, the same row count a series header
    // has in NewSeriesCapturesTheHeader.
    EXPECT_EQ(records->series.dictionary.RowCount(), 1632);
    EXPECT_EQ(records->patientResult, -1);
    EXPECT_EQ(records->seriesResult, -1);
    // With no series, CurrentFilePath throws invalid_argument. A default CTarnImageInfo answers
    // "Err" for a path it does not hold.
    EXPECT_THROW(c.CurrentFilePath(), std::invalid_argument);
    EXPECT_EQ(CTarnImageInfo().FilePath(0), "Err");
}

TEST(CatalogueRecords, ASharedSeriesSeesLaterImagesAndOutlivesTheCatalogue) {
    TempDir dir;
    auto c = std::make_unique<CTarnCatalog>();
    c->SetFiles({Write(dir, {"a", 1, .firstSample = 10}), Write(dir, {"b", 2, .firstSample = 20})});
    SharedSeries shared;
    platform::ScriptedPrompts prompts;
    Drive(*c, prompts, true, [&](int changed, platform::Job&) {
        // The share is taken at the first change, when only image "a" has been added. It later
        // reads count 2, so it sees the object the scan went on filling. It still reads both
        // images after Reset and after the catalogue itself is destroyed.
        if (changed == 1) shared = c->ShareSeries(0);
    });
    ASSERT_TRUE(shared.Holds());
    EXPECT_EQ(shared.Read()->count, 2);  // the scan's second image, added after the share
    c->Reset();
    EXPECT_EQ(c->Read()->series.Count(), 0);
    c.reset();
    ASSERT_EQ(shared.Read()->count, 2);
    EXPECT_EQ(shared.Read()->Pixels(0)[0], 10u);
    EXPECT_EQ(shared.Read()->Pixels(1)[0], 20u);
}

TEST(AddImage, KeysDecideTheSlot) {
    // Each case gives the keys already present, the new image's key, and the slot the new image
    // must land in.
    struct Case {
        std::vector<int> existing;
        int key;
        int slot;
    };
    const Case cases[] = {
        {{}, 7, 0},           {{1, 3, 3, 5}, 3, 1}, {{1, 3, 3, 5}, 0, 0},
        {{1, 3, 3, 5}, 5, 4}, {{1, 3, 3, 5}, 9, 4}, {{2, 4}, 3, 1},
    };
    for (const Case& c : cases) {
        CTarnImageInfo s;
        // One-pixel images, so each AddImage passes a single sample through its pointer.
        s.rows = s.columns = 1;
        for (std::size_t i = 0; i < c.existing.size(); ++i) {
            // Old images get samples 100, 101 and so on, so the new image's 42 can be found by
            // slot.
            const std::uint32_t v = std::uint32_t(100 + i);
            s.AddImage(c.existing[i], "old" + std::to_string(i), &v);
        }
        const std::uint32_t mine = 42;
        s.AddImage(c.key, "new", &mine);
        EXPECT_EQ(s.filePaths[c.slot], "new") << c.key;
        EXPECT_EQ(s.Pixels(c.slot)[0], 42u);
        // After every insertion the keys must stay in non-decreasing order.
        for (int i = 0; i + 1 < s.count; ++i) EXPECT_LE(s.keys[i], s.keys[i + 1]);
    }
}

TEST(Builder, InstanceNumbersOrderTheImages) {
    TempDir dir;
    CTarnCatalog c;
    DefaultGrouping(c);
    c.SetFiles({Write(dir, {"a", 3, .firstSample = 300}), Write(dir, {"b", 1, .firstSample = 100}),
                Write(dir, {"c", 2, .firstSample = 200})});
    platform::ScriptedPrompts prompts;
    const WorkerRun run = Drive(c, prompts);
    // Three files give one progress step and one change message each.
    EXPECT_EQ(run.progress, 3);
    EXPECT_EQ(run.changed, 3);
    ASSERT_EQ(c.Read()->series.Count(), 1);
    const CTarnImageInfo& s = Series(c, 0);
    // The files are given as instances 3, 1, 2. Keys, pixels and paths come out in key order, so
    // slot 1 (key 2) holds file "c".
    EXPECT_EQ((std::vector<int>{s.keys[0], s.keys[1], s.keys[2]}), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(s.Pixels(0)[0], 100u);
    EXPECT_EQ(s.Pixels(2)[0], 300u);
    EXPECT_EQ(s.filePaths[1], dir.File("c"));
}

TEST(SeriesTime, TimesLessThanASecondApartAreOne) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"093158.126", "093158.191", true},
        {"093158.9", "093159.1", true},
        {"09:31:58", "093158.5", true},
        {"093158", "093159.5", false},
        {"0931", "093100", true},
        {"093158.126", "not a time", false},
        {"", "", true},
        {"", "093158", false},
    };
    // Traced cases: 58.9 and 59.1 are 0.2 s apart though their whole seconds differ, so they are
    // one. "0931" equals "093100", so missing seconds count as zero. Colons are allowed. 58 and
    // 59.5 are 1.5 s apart, so they are two. Text that is not a time never matches a time. Two
    // empty times match, but an empty time and a real one do not.
    for (const auto& c : cases) EXPECT_EQ(SameSeriesTime(c.a, c.b), c.same) << c.a << " " << c.b;
}

// Images of one Series Instance UID whose Series Time differs by
// milliseconds are one series; without one UID the time still parts them.
TEST(Builder, OneSeriesStampedMillisecondsApartStaysWhole) {
    // With one UID the three stamps, at most 65 ms apart, make one series. With three different
    // UIDs the test expects three series, even though every time lies within a second of the
    // others.
    for (const bool oneUid : {true, false}) {
        TempDir dir;
        std::vector<std::string> files;
        const char* times[] = {"093158.126", "093158.162", "093158.191"};
        for (int k = 0; k < 3; ++k) {
            DicomFixture f = DicomFixture::Basic("Doe^Jane");
            // (0008,0031) is Series Time, (0020,0013) Instance Number and (0020,000E) Series
            // Instance UID.
            f.With(0x0008, 0x0031, "TM", times[k])
                .With(0x0020, 0x0013, "IS", std::to_string(k + 1))
                .With(0x0020, 0x000E, "UI",
                      oneUid ? "1.2.826.0.1.3680043.10.1011.42.1"
                             : "1.2.826.0.1.3680043.10.1011.42." + std::to_string(k + 2));
            files.push_back(dir.File("s" + std::to_string(k)));
            testing_support::WriteDicom(files.back(), f);
        }
        CTarnCatalog c;
        DefaultGrouping(c);
        c.SetFiles(files);
        platform::ScriptedPrompts prompts;
        Drive(c, prompts);
        EXPECT_EQ(c.Read()->series.Count(), oneUid ? 1 : 3) << oneUid;
    }
}

// A 16-bit signed slice of a CT series: 2 x 2 samples.
std::string SignedSlice(const TempDir& dir, const std::string& name, int instance,
                        const std::vector<std::int16_t>& values, bool padded) {
    DicomFixture f = DicomFixture::Basic("Doe^Jane");
    f.rows = f.columns = 2;
    f.isSigned = true;
    // The samples are copied byte for byte in the host's byte order, two bytes per value.
    f.pixelBytes.assign(reinterpret_cast<const char*>(values.data()), values.size() * 2);
    // Series Number 5 on every slice, so the slices group into one series.
    f.With(0x0020, 0x0013, "IS", std::to_string(instance)).With(0x0020, 0x0011, "IS", "5");
    if (padded) {
        const std::int16_t padding = -32768;
        // (0028,0120) Pixel Padding Value, written as two raw SS bytes.
        f.With(0x0028, 0x0120, "SS", std::string(reinterpret_cast<const char*>(&padding), 2));
    }
    testing_support::WriteDicom(dir.File(name), f);
    return dir.File(name);
}

// The display rule: the image's maximum becomes 255.
int Grey(std::uint32_t value, const std::uint32_t* image, int count) {
    // The maximum goes through float before the division, and the result is truncated. For
    // example, value 500 with maximum 1000 gives int(127.5) = 127.
    const std::uint32_t maximum = *std::max_element(image, image + count);
    return int(255.0 * (double(value) / double(float(maximum))));
}

TEST(Builder, ASignedSeriesMapsEveryValueOneWayInEverySlice) {
    // Air, water and bone; the first slice has no air, the second is padded.
    const std::vector<std::int16_t> water = {0, 0, 1000, 1000}, padded = {-1000, 0, 1000, -32768},
                                    plain = {-1000, 0, 1000, 0};
    for (const bool paddingMarked : {true, false}) {
        SCOPED_TRACE(paddingMarked ? "padding marked" : "no padding marked");
        TempDir dir;
        CTarnCatalog c;
        DefaultGrouping(c);
        c.SetFiles({SignedSlice(dir, "a", 1, water, paddingMarked),
                    SignedSlice(dir, "b", 2, padded, paddingMarked),
                    SignedSlice(dir, "c", 3, plain, paddingMarked)});
        platform::ScriptedPrompts prompts;
        Drive(c, prompts);
        ASSERT_EQ(c.Read()->series.Count(), 1);
        const CTarnImageInfo& s = Series(c, 0);
        ASSERT_EQ(s.count, 3);
        // Slice 1 holds air, water and bone in samples 0 to 2, so its values serve as the
        // reference. The checks below expect the same stored value to give the same catalogue
        // value in slices 0 and 2 as well.
        const std::uint32_t air = s.Pixels(1)[0], waterValue = s.Pixels(1)[1],
                            bone = s.Pixels(1)[2];
        // One stored value, one catalogue value, whichever slice holds it.
        EXPECT_EQ(s.Pixels(0)[0], waterValue);
        EXPECT_EQ(s.Pixels(2)[1], waterValue);
        EXPECT_EQ(s.Pixels(0)[2], bone);
        EXPECT_EQ(s.Pixels(2)[0], air);
        EXPECT_LT(air, waterValue);
        EXPECT_LT(waterValue, bone);
        // Unmarked, -32768 is a value like any other; marked, it is black
        // padding, and tissues stay far apart on screen in every slice.
        if (!paddingMarked) continue;
        // Marked padding becomes 0, below air.
        EXPECT_EQ(s.Pixels(1)[3], 0u);
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t* image = s.Pixels(i);
            // Slice 0 has no air, so only the bone-water gap is checked there. Each gap must be at
            // least 60 grey levels under Grey's maximum-to-255 scaling.
            if (i > 0) {
                EXPECT_GE(Grey(waterValue, image, 4) - Grey(air, image, 4), 60) << "slice " << i;
            }
            EXPECT_GE(Grey(bone, image, 4) - Grey(waterValue, image, 4), 60) << "slice " << i;
        }
    }
}

// Slices of one signed series with their own rescale and window texts.
std::string WindowedSlice(const TempDir& dir, const std::string& name, int instance,
                          const std::vector<std::int16_t>& values, const std::string& slope,
                          const std::string& centre, const std::string& width) {
    DicomFixture f = DicomFixture::Basic("Doe^Jane");
    f.rows = f.columns = 2;
    f.isSigned = true;
    f.pixelBytes.assign(reinterpret_cast<const char*>(values.data()), values.size() * 2);
    f.With(0x0020, 0x0013, "IS", std::to_string(instance)).With(0x0020, 0x0011, "IS", "5");
    // (0028,1053) Rescale Slope and (0028,1052) Rescale Intercept, always 0 here.
    f.With(0x0028, 0x1053, "DS", slope).With(0x0028, 0x1052, "DS", "0");
    // Window Center and Width, (0028,1050) and (0028,1051), are written only when a centre is
    // given. The third slice has none.
    if (!centre.empty()) f.With(0x0028, 0x1050, "DS", centre).With(0x0028, 0x1051, "DS", width);
    testing_support::WriteDicom(dir.File(name), f);
    return dir.File(name);
}

TEST(SeriesDisplay, OneWindowShowsEverySliceAlikeInModalityUnits) {
    TempDir dir;
    CTarnCatalog c;
    DefaultGrouping(c);
    // Air, water and bone in Hounsfield units: the third slice stores them
    // halved with slope 2, and the second goes lower than the first did.
    c.SetFiles({WindowedSlice(dir, "a", 1, {0, 0, 1000, 1000}, "1", "0\\40", "2001\\80"),
                WindowedSlice(dir, "b", 2, {-1000, 0, 1000, -1000}, "1", "300", "1500"),
                WindowedSlice(dir, "c", 3, {-500, 0, 500, 0}, "2", "", "")});
    platform::ScriptedPrompts prompts;
    Drive(c, prompts);
    ASSERT_EQ(c.Read()->series.Count(), 1);
    const CTarnImageInfo& s = Series(c, 0);
    ASSERT_EQ(s.count, 3);
    // Slice 2 stores -500, 0, 500 with slope 2, which is -1000, 0, 1000 in modality units.
    EXPECT_EQ(s.Display(2).modality.slope, 2.0);
    ASSERT_TRUE(s.fileWindow);
    // The expected window is the first value pair of the first slice: the multi-valued "0\40" and
    // "2001\80" give centre 0 and width 2001. The second slice's 300/1500 is not used.
    EXPECT_EQ(*s.fileWindow, (VoiWindow{0, 2001, VoiFunction::Linear}));
    const VoiWindow window = StartingWindow(s);
    EXPECT_EQ(window, *s.fileWindow);
    WindowedRenderer renderer;
    // With centre 0 and width 2001, -1000 shows as 0, 0 as 128 and 1000 as 255. Slice 2 therefore
    // shows like slice 1 despite its halved stored values.
    const std::vector<std::vector<std::uint8_t>> expected = {
        {128, 128, 255, 255}, {0, 128, 255, 0}, {0, 128, 255, 128}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(renderer.Render(s, i, window).grey, expected[std::size_t(i)]) << "slice " << i;
    }
    // Without a window in the files, one over the whole series.
    const ModalityRange range = SeriesModalityRange(s);
    // The range is in modality units over all slices, so slice 2's rescaled values count: low
    // -1000, high 1000.
    EXPECT_EQ(range.low, -1000.0);
    EXPECT_EQ(range.high, 1000.0);
}

TEST(SeriesDisplay, Monochrome1IsShownTurnedRoundAndColourInColour) {
    TempDir dir;
    DicomFixture grey = DicomFixture::Basic("Doe^Jane");
    grey.rows = 1;
    grey.columns = 2;
    // MONOCHROME1 shows its lowest value brightest, so samples {0, 4095} are expected to render as
    // {255, 0}.
    grey.photometric = "MONOCHROME1";
    grey.Samples16({0, 4095});
    grey.With(0x0020, 0x0011, "IS", "1");
    testing_support::WriteDicom(dir.File("cr.dcm"), grey);
    DicomFixture colour = DicomFixture::Basic("Doe^Jane");
    colour.rows = 1;
    colour.columns = 2;
    // Two RGB pixels: pure red, then pure blue.
    colour.Rgb8(std::string("\xFF\x00\x00\x00\x00\xFF", 6));
    colour.With(0x0020, 0x0011, "IS", "2");
    testing_support::WriteDicom(dir.File("us.dcm"), colour);
    CTarnCatalog c;
    DefaultGrouping(c);
    c.SetFiles({dir.File("cr.dcm"), dir.File("us.dcm")});
    platform::ScriptedPrompts prompts;
    Drive(c, prompts);
    ASSERT_EQ(c.Read()->series.Count(), 2);
    WindowedRenderer renderer;
    const CTarnImageInfo& cr = Series(c, 0);
    EXPECT_TRUE(cr.monochrome1);
    // The starting window keeps the inversion.
    EXPECT_EQ(renderer.Render(cr, 0, StartingWindow(cr)).grey, (std::vector<std::uint8_t>{255, 0}));
    const CTarnImageInfo& us = Series(c, 1);
    const WindowedImage shown = renderer.Render(us, 0, StartingWindow(us));
    EXPECT_EQ(shown.colour, (std::vector<std::uint32_t>{0xFF0000u, 0x0000FFu}));
    // The catalogue's own samples stay the luminance.
    EXPECT_EQ(us.Pixels(0)[0], 76u);
    // The scaled display too: never a negative, colour in colour.
    EXPECT_EQ(ScaledImage(cr, 0).grey, (std::vector<std::uint8_t>{255, 0}));
    EXPECT_EQ(ScaledImage(us, 0).colour, (std::vector<std::uint32_t>{0xFF0000u, 0x0000FFu}));
}

TEST(TextCompare, LetterCaseIsFoldedInEveryAlphabet) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"Doe^Jane", "DOE^JANE", true},
        {"M\xC3\xBCller^J\xC3\xBCrgen", "M\xC3\x9CLLER^J\xC3\x9CRGEN", true},  // Müller, MÜLLER
        {"\xCE\xA9mega", "\xCF\x89MEGA", true},                                // Ωmega, ωMEGA
        {"Doe^Jane", "Roe^Jane", false},
        {"M\xC3\xBCller", "Muller", false},
    };
    // Cases are UTF-8 bytes. ü and Ü fold together, and so do Ω and ω, but ü never matches a plain
    // u: only letter case is folded.
    for (const auto& c : cases) EXPECT_EQ(EqualNoCase(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(Builder, ASeriesNeverMixesPatients) {
    // Anonymised data: one series number, no series time, several patients.
    TempDir dir;
    CTarnCatalog c;
    DefaultGrouping(c);
    // "Anon^One" and "ANON^ONE" differ only in case, so they are one patient. "Anon^Two" keeps its
    // own series despite the shared series number.
    c.SetFiles({Write(dir, {"a", 1, .patient = "Anon^One"}),
                Write(dir, {"b", 2, .patient = "Anon^Two"}),
                Write(dir, {"c", 3, .patient = "ANON^ONE"})});
    platform::ScriptedPrompts prompts;
    Drive(c, prompts);
    ASSERT_EQ(c.Read()->patients.size(), 2u);
    ASSERT_EQ(c.Read()->series.Count(), 2);
    EXPECT_EQ(Series(c, 0).patientName, "Anon^One");
    EXPECT_EQ(Series(c, 0).count, 2);  // the other spelling of the same patient joins
    EXPECT_EQ(Series(c, 1).patientName, "Anon^Two");
    EXPECT_EQ(Series(c, 1).count, 1);
}

TEST(Builder, MultiFrameFilesKeepOrAppendInReverse) {
    TempDir dir;
    CTarnCatalog c;
    DefaultGrouping(c);
    // Appended at the end: frame order. Between keys 1 and 9: reverse frame order.
    c.SetFiles({Write(dir, {"one", 1, .firstSample = 1}), Write(dir, {"nine", 9, .firstSample = 9}),
                Write(dir, {"multi", 5, .frames = 3, .firstSample = 1000})});
    platform::ScriptedPrompts prompts;
    Drive(c, prompts);
    const CTarnImageInfo& s = Series(c, 0);
    ASSERT_EQ(s.count, 5);
    // Frame f starts at sample 1000 + 4 f.
    EXPECT_EQ(s.Pixels(1)[0], 1008u);
    EXPECT_EQ(s.Pixels(2)[0], 1004u);
    EXPECT_EQ(s.Pixels(3)[0], 1000u);
    EXPECT_EQ(s.keys[4], 9);

    CTarnCatalog appended;
    // Alone in its series, each frame's key equals the last key, and like key 5 among {1,3,3,5} it
    // goes to the end. Frame order is kept.
    appended.SetFiles({Write(dir, {"tail", 5, .frames = 3, .firstSample = 1000})});
    Drive(appended, prompts);
    const CTarnImageInfo& t = Series(appended, 0);
    EXPECT_EQ(t.Pixels(0)[0], 1000u);
    EXPECT_EQ(t.Pixels(2)[0], 1008u);
}

TEST(Builder, PatientsAreDeduplicatedByNameAndBirthDate) {
    TempDir dir;
    CTarnCatalog c;
    // FileSpec fields in order: name, instance, patient name, birth date. "b" differs from "a"
    // only in case and joins it. "c" has a new birth date and "d" a new name, so three patients
    // result, in the order first seen.
    c.SetFiles({Write(dir, {"a", 1, "Doe^Jane", "19700101"}),
                Write(dir, {"b", 2, "DOE^JANE", "19700101"}),
                Write(dir, {"c", 3, "Doe^Jane", "19800101"}),
                Write(dir, {"d", 4, "Roe^Rick", "19700101"})});
    platform::ScriptedPrompts prompts;
    Drive(c, prompts);
    ASSERT_EQ(c.Read()->patients.size(), 3u);
    EXPECT_EQ(c.Read()->patients[0].name, "Doe^Jane");
    EXPECT_EQ(c.Read()->patients[1].dob, "19800101");
    EXPECT_EQ(c.Read()->patients[2].name, "Roe^Rick");
}

// seriesNo, protocol and instance are the three grouping flags. imagesPerSeries lists the expected
// image count of each series in catalogue order.
struct GroupingCase {
    const char* name;
    int seriesNo, protocol, instance;
    std::vector<FileSpec> files;
    std::vector<int> imagesPerSeries;
};

// Lets gtest print a failing case by its name.
void PrintTo(const GroupingCase& c, std::ostream* os) {
    *os << c.name;
}

class GroupingTest : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(GroupingTest, FilesJoinTheRightSeries) {
    const GroupingCase& g = GetParam();
    TempDir dir;
    CTarnCatalog c;
    c.groupBySeriesNumber = g.seriesNo;
    c.groupByProtocolName = g.protocol;
    c.groupByInstanceNumber = g.instance;
    std::vector<std::string> files;
    for (const FileSpec& spec : g.files) files.push_back(Write(dir, spec));
    c.SetFiles(files);
    platform::ScriptedPrompts prompts;
    Drive(c, prompts);
    std::vector<int> counts;
    for (int i = 0; i < c.Read()->series.Count(); ++i) counts.push_back(Series(c, i).count);
    EXPECT_EQ(counts, g.imagesPerSeries);
}

// "5" and "05" stay apart, so series numbers compare as text. Protocol names fold case. With every
// flag off, series numbers are ignored, but a different row count still splits: rows 2, 3, 2 give
// {2, 1}. In the fifth case, "c" matches neither earlier series and starts a third, which "d"
// joins. With instance grouping, instances 1, 2, 1, 2, 3 give {2, 3}: the repeated 1 starts a new
// series.
INSTANTIATE_TEST_SUITE_P(
    Keys, GroupingTest,
    ::testing::Values(GroupingCase{"SeriesNumberIsText",
                                   1,
                                   0,
                                   0,
                                   {{"a", 1, .seriesNumber = "5"}, {"b", 2, .seriesNumber = "05"}},
                                   {1, 1}},
                      GroupingCase{"LetterCaseIsIgnored",
                                   0,
                                   1,
                                   0,
                                   {{"a", 1, .protocol = "HEAD"}, {"b", 2, .protocol = "head"}},
                                   {2}},
                      GroupingCase{"FlagOffIgnoresTheKey",
                                   0,
                                   0,
                                   0,
                                   {{"a", 1, .seriesNumber = "1"}, {"b", 2, .seriesNumber = "2"}},
                                   {2}},
                      GroupingCase{"SizeAlwaysSplits",
                                   0,
                                   0,
                                   0,
                                   {{"a", 1, .rows = 2}, {"b", 2, .rows = 3}, {"c", 3, .rows = 2}},
                                   {2, 1}},
                      GroupingCase{"HighestMatchingIndexWins",
                                   1,
                                   0,
                                   0,
                                   {{"a", 1, .seriesNumber = "1"},
                                    {"b", 1, .seriesNumber = "2", .rows = 3},
                                    {"c", 1, .seriesNumber = "1", .rows = 3},
                                    {"d", 2, .seriesNumber = "1", .rows = 3}},
                                   {1, 1, 2}},
                      GroupingCase{"InstanceNumberPartsRepeats",
                                   1,
                                   0,
                                   1,
                                   {{"a", 1}, {"b", 2}, {"c", 1}, {"d", 2}, {"e", 3}},
                                   {2, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Builder, SkipsDicomdirAndGoesOn) {
    TempDir dir;
    CTarnCatalog c;
    const std::string dicomdir = dir.File("DICOMDIR");
    // The DICOMDIR holds bytes that are not DICOM, yet the test expects no question about it.
    testing_support::WriteBytes(dicomdir, "not read");
    c.SetFiles({dicomdir, Write(dir, {"good", 2})});
    platform::ScriptedPrompts prompts;
    const WorkerRun run = Drive(c, prompts);
    EXPECT_EQ(run.progress, 1);  // the index file takes no step
    EXPECT_EQ(run.changed, 1);
    EXPECT_TRUE(prompts.Messages().empty());
    EXPECT_EQ(Series(c, 0).count, 1);
}

// Patient's Name may be empty (Type 2): anonymised data is catalogued, and
// files without a name are one patient only when Patient ID and birth date
// agree, so anonymised subjects never share a patient or a series.
struct PassOverCase {
    const char* name;
    // Writes the file to pass over into dir (beside an ordinary image "a").
    std::function<std::string(const TempDir& dir)> write;
    bool tree;  // read as a disc or folder tree would be
    SkipReason reason;
    const char* sentence;
};

std::string WriteReport(const TempDir& dir) {
    testing_support::RawDicom raw;
    raw.Add(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.88.11")
        .Add(0x0008, 0x0018, "UI", "1.2.3.4.5")
        .Add(0x0010, 0x0010, "PN", "Doe^Jane");
    testing_support::WriteBytes(dir.File("report.dcm"), raw.Bytes());
    return dir.File("report.dcm");
}

std::string WriteViewerProgram(const TempDir& dir) {
    // Bytes that are not DICOM, under an executable's name.
    testing_support::WriteBytes(dir.File("viewer.exe"), "MZ" + std::string(400, '\x90'));
    return dir.File("viewer.exe");
}

std::string CopyOfTheImage(const TempDir& dir) {
    // A byte-for-byte copy of image "a" under another name, which must be recognised as an image
    // already loaded.
    testing_support::WriteBytes(dir.File("copy.dcm"), testing_support::ReadBytes(dir.File("a")));
    return dir.File("copy.dcm");
}

// What a scan passes over without a question: valid DICOM objects without
// an image, files that are not DICOM where they are expected, and images
// already loaded; each is counted in one sentence at the end.
TEST(Builder, FilesPassedOverWithoutAQuestionAreCounted) {
    const PassOverCase cases[] = {
        {"report", WriteReport, false, SkipReason::NoImage,
         "1 DICOM object without an image was passed over"},
        {"viewer on a disc", WriteViewerProgram, true, SkipReason::NotDicom,
         "1 file that is not DICOM was passed over"},
        {"second copy", CopyOfTheImage, false, SkipReason::AlreadyLoaded,
         "1 image was already loaded"},
    };
    for (const PassOverCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string image = Write(dir, {"a", 1});
        CTarnCatalog catalogue;
        // Only the "viewer on a disc" case reads as a tree, where a file that is not DICOM is
        // passed over without a question.
        catalogue.passOverNonDicom = c.tree;
        catalogue.SetFiles({image, c.write(dir)});
        platform::ScriptedPrompts prompts;
        const WorkerRun run = Drive(catalogue, prompts);
        EXPECT_TRUE(prompts.Messages().empty()) << prompts.Messages().front();
        // Unlike a DICOMDIR, each passed-over file still takes a progress step.
        EXPECT_EQ(run.progress, 2);
        const auto records = catalogue.Read();
        ASSERT_EQ(records->outcomes.size(), 2u);
        EXPECT_EQ(records->outcomes[1].kind, FileOutcome::Kind::Skipped);
        EXPECT_EQ(records->outcomes[1].reason, c.reason);
        EXPECT_EQ(records->series.At(0)->count, 1);
        EXPECT_EQ(SummariseScan(*records).text, c.sentence);
    }
    // In a plain scan a file that is not DICOM is still asked about.
    TempDir dir;
    CTarnCatalog catalogue;
    catalogue.SetFiles({Write(dir, {"a", 1}), WriteViewerProgram(dir)});
    platform::ScriptedPrompts prompts;
    // The same program file in a plain scan brings exactly one question.
    Drive(catalogue, prompts);
    EXPECT_EQ(prompts.Messages().size(), 1u);
}

// A series never mixes studies: two visits whose series carry the same
// numbers stay apart.
TEST(Builder, SeriesOfTwoStudiesStayApart) {
    TempDir dir;
    std::vector<std::string> files;
    // Two studies of the same patient, each with instances 1 and 2 and the same default series
    // number: the test expects two series and one patient.
    for (const char* study : {"1.2.3.1", "1.2.3.2"}) {
        for (int instance = 1; instance <= 2; ++instance) {
            DicomFixture f = DicomFixture::Basic("Doe^Jane");
            f.With(0x0020, 0x000D, "UI", study)
                .With(0x0020, 0x0013, "IS", std::to_string(instance));
            const std::string path = dir.File(std::string(study) + "_" + std::to_string(instance));
            testing_support::WriteDicom(path, f);
            files.push_back(path);
        }
    }
    CTarnCatalog c;
    c.SetFiles(files);
    // Grouping flags only need to be set before Drive starts the scan; here they are set after
    // SetFiles.
    c.groupBySeriesNumber = 1;
    platform::ScriptedPrompts prompts;
    Drive(c, prompts);
    const auto records = c.Read();
    ASSERT_EQ(records->series.Count(), 2);
    EXPECT_EQ(records->series.At(0)->studyUid, "1.2.3.1");
    EXPECT_EQ(records->series.At(0)->count, 2);
    EXPECT_EQ(records->series.At(1)->studyUid, "1.2.3.2");
    EXPECT_EQ(records->patients.size(), 1u);
}

TEST(Builder, AnonymisedFilesAreCataloguedAndKeptApartByIdAndBirthDate) {
    TempDir dir;
    CTarnCatalog c;
    // FileSpec order: name, instance, patient name, birth date, then patientId by name. a1 and a2
    // share an ID and a date and form one patient. b1 and c1 share an ID but not a date and stay
    // two. d1 has neither name nor ID. Five patients result.
    c.SetFiles({Write(dir, {"named", 1}),
                Write(dir, {"a1", 1, "", "19700101", .patientId = "SUBJ-01"}),
                Write(dir, {"a2", 2, "", "19700101", .patientId = "SUBJ-01"}),
                Write(dir, {"b1", 1, "", "19700101", .patientId = "SUBJ-02"}),
                Write(dir, {"c1", 1, "", "19800101", .patientId = "SUBJ-02"}),
                Write(dir, {"d1", 1, "", "19700101"})});
    c.groupBySeriesNumber = 1;
    platform::ScriptedPrompts prompts;
    Drive(c, prompts);
    EXPECT_TRUE(prompts.Messages().empty());
    const auto records = c.Read();
    ASSERT_EQ(records->patients.size(), 5u);
    EXPECT_EQ(records->patients[0].name, "Doe^Jane");
    EXPECT_EQ(records->patients[1].name, "");
    EXPECT_EQ(records->patients[1].id, "SUBJ-01");
    EXPECT_EQ(records->patients[2].id, "SUBJ-02");
    EXPECT_EQ(records->patients[3].id, "SUBJ-02");
    EXPECT_EQ(records->patients[3].dob, "19800101");
    EXPECT_EQ(records->patients[4].id, "");
    // All six files carry Series Number 1: one series a patient.
    ASSERT_EQ(records->series.Count(), 5);
    EXPECT_EQ(records->series.At(1)->count, 2);
    EXPECT_EQ(records->series.At(1)->patientId, "SUBJ-01");
    // An empty name is shown as "(no name)".
    EXPECT_EQ(ShownPatientName(records->patients[1].name), "(no name)");
}

TEST(Builder, ReaderErrorAsksAndNoEndsTheScan) {
    TempDir dir;
    const std::string bad = dir.File("notes.txt");
    // 300 bytes of text, not a DICOM file, so the scan stops and asks.
    testing_support::WriteBytes(bad, std::string(300, 'x'));
    CTarnCatalog c;
    c.SetFiles({Write(dir, {"a", 1}), bad, Write(dir, {"c", 2})});
    platform::ScriptedPrompts prompts;
    // No to "continue?" ends the scan at the bad file, so "c" is never read.
    prompts.QueueAnswer(platform::BoxAnswer::No);
    Drive(c, prompts);
    // The question names the file it is about.
    EXPECT_EQ(prompts.Messages(),
              std::vector<std::string>{bad + "\n\nNot a DICOM file, continue?"});
    EXPECT_EQ(Series(c, 0).count, 1);  // stored before the error, kept
    EXPECT_EQ(c.Busy(), 0);
    // The file beside it was not read: the series may lack images, and says so.
    EXPECT_TRUE(Series(c, 0).incomplete);
    EXPECT_EQ(ShownImageCount(Series(c, 0)), "1 (incomplete)");
    // Only "a" counts as read. The bad file is not counted when the scan ends at it.
    EXPECT_EQ(c.Read()->filesRead, 1u);
    EXPECT_EQ(c.Read()->filesInScan, 3u);
}

// Only series beside files the scan did not reach are marked; a scan that
// ran through, or a series a retrieve did not bring whole, as the case may be.
TEST(Builder, AnEarlyEndMarksTheSeriesBesideUnreadFiles) {
    TempDir dir;
    // The two folders matter: the unread b3 lies beside series 2's file in part/, so only that
    // series is marked.
    std::filesystem::create_directories(dir.path() / "whole");
    std::filesystem::create_directories(dir.path() / "part");
    const std::string bad = dir.File("part/bad.txt");
    testing_support::WriteBytes(bad, std::string(300, 'x'));
    const std::vector<std::string> files = {Write(dir, {"whole/a1", 1}),
                                            Write(dir, {"whole/a2", 2}),
                                            Write(dir, {"part/b1", 1, .seriesNumber = "2"}), bad,
                                            Write(dir, {"part/b3", 3, .seriesNumber = "2"})};
    {
        CTarnCatalog c;
        c.groupBySeriesNumber = 1;
        c.SetFiles(files);
        platform::ScriptedPrompts prompts;
        prompts.QueueAnswer(platform::BoxAnswer::No);
        Drive(c, prompts);
        ASSERT_EQ(c.Read()->series.Count(), 2);
        EXPECT_FALSE(Series(c, 0).incomplete);
        EXPECT_TRUE(Series(c, 1).incomplete);
        EXPECT_EQ(SummariseScan(*c.Read()).text, "");  // the status line tells, not a box
        // whole/a1, whole/a2 and part/b1 were read; the bad file and part/b3 were not.
        EXPECT_EQ(FilesReadSentence(c.Read()->filesRead, c.Read()->filesInScan),
                  "3 of 5 files were read; series marked (incomplete) may lack images");
    }
    {
        CTarnCatalog c;
        c.groupBySeriesNumber = 1;
        c.SetFiles(files);
        platform::ScriptedPrompts prompts;
        prompts.QueueAnswer(platform::BoxAnswer::Yes);
        Drive(c, prompts);
        EXPECT_FALSE(Series(c, 0).incomplete);
        EXPECT_FALSE(Series(c, 1).incomplete);
        // When the scan goes on, all five files count as read, the bad one included.
        EXPECT_EQ(c.Read()->filesRead, 5u);
    }
    {
        DicomFixture f = DicomFixture::Basic("Doe^Jane");
        f.With(0x0020, 0x000E, "UI", "1.2.826.0.1.3680043.2.1143.77");
        const std::string retrieved = dir.File("retrieved.dcm");
        testing_support::WriteDicom(retrieved, f);
        CTarnCatalog c;
        // A UID named here marks its series incomplete even after a full scan, and leaves other
        // series alone.
        c.incompleteSeriesUids = {"1.2.826.0.1.3680043.2.1143.77"};
        c.SetFiles({retrieved, Write(dir, {"other", 1, .patient = "Roe^Rex"})});
        platform::ScriptedPrompts prompts;
        Drive(c, prompts);
        ASSERT_EQ(c.Read()->series.Count(), 2);
        EXPECT_TRUE(Series(c, 0).incomplete);
        EXPECT_FALSE(Series(c, 1).incomplete);
    }
}

TEST(Builder, YesToAllPassesLaterErrorsOverAndListsThem) {
    TempDir dir;
    std::vector<std::string> bad;
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) {
        bad.push_back(dir.File(name));
        testing_support::WriteBytes(bad.back(), std::string(300, 'x'));
    }
    CTarnCatalog c;
    // The order is bad, image, bad, bad, image. Only the first error asks; after YesToAll, the
    // later two are passed over and listed. The asked-about file is not in the list.
    c.SetFiles({bad[0], Write(dir, {"a1", 1}), bad[1], bad[2], Write(dir, {"a2", 2})});
    platform::ScriptedPrompts prompts;
    prompts.QueueAnswer(platform::BoxAnswer::YesToAll);
    Drive(c, prompts);
    EXPECT_EQ(prompts.Messages().size(), 1u);  // only the first error asks
    const std::vector<FileOutcome> passedOver = PassedOver(c.Read()->outcomes);
    ASSERT_EQ(passedOver.size(), 2u);
    EXPECT_EQ(passedOver[0].path, bad[1]);
    EXPECT_EQ(passedOver[0].message, "Not a DICOM file");
    EXPECT_EQ(passedOver[1].path, bad[2]);
    EXPECT_EQ(Series(c, 0).count, 2);  // the files after them were read
    c.Reset();
    // Reset also empties the outcomes.
    EXPECT_TRUE(PassedOver(c.Read()->outcomes).empty());
}

// A DICOM file's preamble is free: one that starts like a local database
// file is still read as the DICOM file it is.
TEST(Builder, ADicomFileWhosePreambleLooksLikeALocalDatabaseIsReadAsDicom) {
    TempDir dir;
    DicomFixture f = DicomFixture::Basic("Doe^Jane");
    const std::string plain = dir.File("plain.dcm");
    testing_support::WriteDicom(plain, f);
    // The file's first bytes are overwritten with version::kSignature. HasXvSignature still
    // refuses the file, and the scan reads it as DICOM.
    std::string bytes = testing_support::ReadBytes(plain);
    bytes.replace(0, version::kSignature.size(),
                  std::string(version::kSignature.begin(), version::kSignature.end()));
    const std::string disguised = dir.File("disguised.dcm");
    testing_support::WriteBytes(disguised, bytes);
    EXPECT_FALSE(HasXvSignature(disguised));
    CTarnCatalog c;
    c.SetFiles({disguised});
    platform::ScriptedPrompts prompts;
    Drive(c, prompts);
    EXPECT_TRUE(prompts.Messages().empty()) << prompts.Messages()[0];
    ASSERT_EQ(c.Read()->series.Count(), 1);
}

// A named pipe with no writer would block whoever opens it for reading.
TEST(Builder, APipeAmongTheFilesIsAnErrorNotAWait) {
    TempDir dir;
    const std::string pipe = dir.File("pipe.dcm");
    // A FIFO with no writer. The test expects one question about it, not a hang, and the image
    // after it is still read.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    CTarnCatalog c;
    c.SetFiles({pipe, Write(dir, {"a", 1})});
    platform::ScriptedPrompts prompts;
    Drive(c, prompts);
    ASSERT_EQ(prompts.Messages().size(), 1u);
    // rfind with position 0 is a starts-with check: the message must begin with the path and a
    // blank line.
    EXPECT_EQ(prompts.Messages()[0].rfind(pipe + "\n\n", 0), 0u) << prompts.Messages()[0];
    EXPECT_EQ(Series(c, 0).count, 1);
}

// A question that cannot be asked ends the scan with an error of the file it
// was about: the end is never taken for a scan that ran through.
TEST(Builder, AScanThatCannotGoOnEndsWithAnErrorOfItsFile) {
    // Any question throws. The scan must record the file as Failed with the thrown text, read
    // nothing after it, and end with Busy() at 0.
    struct Unanswerable : platform::ScriptedPrompts {
        platform::BoxAnswer MessageBox(const std::string&, platform::BoxStyle) override {
            throw std::runtime_error("no window to ask in");
        }
    };
    TempDir dir;
    const std::string junk = dir.File("junk.bin");
    testing_support::WriteBytes(junk, std::string(300, 'x'));
    CTarnCatalog c;
    c.SetFiles({Write(dir, {"a", 1}), junk, Write(dir, {"a", 2})});
    Unanswerable prompts;
    Drive(c, prompts);
    const std::vector<FileOutcome> outcomes = c.Read()->outcomes;
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].kind, FileOutcome::Kind::Stored);
    EXPECT_EQ(outcomes[1].path, junk);
    EXPECT_EQ(outcomes[1].kind, FileOutcome::Kind::Failed);
    EXPECT_EQ(outcomes[1].message, "The scan stopped here: no window to ask in");
    EXPECT_EQ(PassedOver(outcomes).size(), 1u);
    EXPECT_EQ(c.Busy(), 0);
}

// A series never drops an image at its 1024: the images go on in its next
// part, "1 (2)", which later files of the series join too.
TEST(Builder, AFullSeriesContinuesInItsNextPart) {
    TempDir dir;
    CTarnCatalog c;
    // 1000 + 30 + 1 = 1031 images with the same series number. The first part takes 1024 (all of
    // "big" and 24 frames of "more"). "1 (2)" takes the other 6 frames and then "late", which
    // lands at index 6.
    c.SetFiles({Write(dir, {"big", 1, .rows = 1, .columns = 1, .frames = 1000}),
                Write(dir, {"more", 2, .rows = 1, .columns = 1, .frames = 30}),
                Write(dir, {"late", 3, .rows = 1, .columns = 1})});
    c.groupBySeriesNumber = 1;
    platform::ScriptedPrompts prompts;
    const WorkerRun run = Drive(c, prompts);
    ASSERT_EQ(c.Read()->series.Count(), 2);
    EXPECT_EQ(Series(c, 0).count, 1024);
    EXPECT_EQ(Series(c, 1).count, 7);
    EXPECT_EQ(ShownSeriesNumber(Series(c, 0)), "1");
    EXPECT_EQ(ShownSeriesNumber(Series(c, 1)), "1 (2)");
    EXPECT_EQ(Series(c, 1).filePaths[6], c.Files()[2]);
    EXPECT_EQ(c.Read()->patients.size(), 1u);
    // No image is lost.
    EXPECT_EQ(c.Read()->imagesNotLoaded, 0);
    EXPECT_EQ(run.progress, 3);
    EXPECT_EQ(run.changed, 3);
    EXPECT_TRUE(prompts.Messages().empty());
}

// Past 256 series nothing more fits: the images are counted, not asked
// about file by file, and the scan goes on.
TEST(Builder, ImagesPastThe256thSeriesAreCounted) {
    TempDir dir;
    CTarnCatalog c;
    c.groupBySeriesNumber = 1;
    std::vector<std::string> files;
    // 255 one-image series, numbered 0 to 254.
    for (int i = 0; i < 255; ++i) {
        files.push_back(Write(dir, {"s" + std::to_string(i), 1, .seriesNumber = std::to_string(i),
                                    .rows = 1, .columns = 1}));
    }
    // Fills series 255 and the last part there is room for; 6 frames are left.
    files.push_back(
        Write(dir, {"big", 1, .seriesNumber = "big", .rows = 1, .columns = 1, .frames = 1030}));
    // With "big" the catalogue reaches 256 series, so "big"'s 6 leftover frames and this file's 1
    // image make the 7 not loaded.
    files.push_back(Write(dir, {"after", 1, .seriesNumber = "after", .rows = 1, .columns = 1}));
    c.SetFiles(files);
    platform::ScriptedPrompts prompts;
    Drive(c, prompts);
    EXPECT_TRUE(prompts.Messages().empty());
    const auto records = c.Read();
    EXPECT_EQ(records->series.Count(), 256);
    EXPECT_EQ(records->series.At(255)->count, 1024);
    EXPECT_EQ(records->imagesNotLoaded, 7);
    // The last outcome is "after", skipped for lack of room rather than asked about.
    EXPECT_EQ(records->outcomes.back().kind, FileOutcome::Kind::Skipped);
    EXPECT_EQ(records->outcomes.back().reason, SkipReason::NoRoom);
    EXPECT_EQ(SummariseScan(*records).text,
              "7 images were not loaded: the catalogue holds 256 series, the most it can");
}

TEST(Builder, NewSeriesCapturesTheHeader) {
    TempDir dir;
    CTarnCatalog c;
    c.SetFiles({Write(dir, {"a", 1})});
    platform::ScriptedPrompts prompts;
    Drive(c, prompts);
    const CTarnImageInfo& s = Series(c, 0);
    EXPECT_EQ(s.header.RowCount(), 1632);
    // Tags are looked up as hex text pairs. A tag absent from the file answers "".
    EXPECT_EQ(s.header.ValueOf({"0x0028", "0x0010"}), "2");
    EXPECT_EQ(s.header.ValueOf({"0x0008", "0x0070"}), "");  // no Manufacturer in the file
    EXPECT_EQ(s.spacing[0], 0.25);
    EXPECT_EQ(s.spacing[2], 5.0);
    EXPECT_EQ(s.patientName, "Doe^Jane");

    const std::vector<HeaderListRow> all = HeaderListRows(s.header);
    // NormalizeSearch trims and folds case, so "  ROWS " finds Rows first.
    const std::vector<HeaderListRow> rows = HeaderListRows(s.header, NormalizeSearch("  ROWS "));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].tag, "0x0028,0x0010");
    EXPECT_EQ(rows[0].value, "2");
    EXPECT_EQ(rows[0].description, "Rows");
    // The unfiltered list holds no empty values, and a search of only blanks lists the same rows.
    for (const HeaderListRow& row : all) EXPECT_FALSE(row.value.empty());
    EXPECT_EQ(HeaderListRows(s.header, NormalizeSearch("   ")).size(), all.size());

    // Tags in any common spelling, and the standard's keywords.
    auto tagsFound = [&](const std::string& search) {
        std::vector<std::string> tags;
        for (const HeaderListRow& row : HeaderListRows(s.header, NormalizeSearch(search)))
            tags.push_back(row.tag);
        return tags;
    };
    // Every spelling names one tag and must find exactly that row.
    for (const char* spelling :
         {"0028,0010", "(0028,0010)", "0x0028,0x0010", "00280010", "0028|0010", " (0028, 0010) "}) {
        EXPECT_EQ(tagsFound(spelling), std::vector<std::string>{"0x0028,0x0010"}) << spelling;
    }
    // Four digits search a whole group.
    const std::vector<std::string> group = tagsFound("0028");
    EXPECT_GE(group.size(), 3u);  // rows, columns, bits...
    for (const std::string& tag : group) EXPECT_EQ(tag.substr(0, 6), "0x0028") << tag;
    // Keywords match whatever their spacing or letter case.
    for (const char* keyword : {"PatientName", "patient name", "PATIENTNAME"}) {
        EXPECT_EQ(tagsFound(keyword), std::vector<std::string>{"0x0010,0x0010"}) << keyword;
    }
    // "uid" matches any description containing it, SOPInstanceUID among them.
    const std::vector<std::string> uids = tagsFound("uid");
    EXPECT_NE(std::find(uids.begin(), uids.end(), "0x0008,0x0018"), uids.end());  // SOPInstanceUID
}

TEST(HeaderSearch, TagSpellings) {
    // The tag digits are 4 or 8 hex digits, with punctuation dropped. Too few ("12"), non-hex
    // ("zzzz"), 9 digits, or a three-digit group give "". "19700101" passes as 8 hex digits, and
    // "0028," gives the group alone.
    const std::pair<const char*, const char*> cases[] = {
        {"0028", "0028"},
        {"7fe0,0010", "7fe00010"},
        {"(0028,0010)", "00280010"},
        {"0x0028,0x0010", "00280010"},
        {"0028,", "0028"},
        {"12", ""},
        {"zzzz", ""},
        {"0028,00100", ""},
        {"19700101", "19700101"},
        {"abc,0010", ""},
    };
    for (const auto& [search, digits] : cases) EXPECT_EQ(TagDigitsOf(search), digits) << search;
}

TEST(Builder, SingleFileLoadTellsTheReaderError) {
    TempDir dir;
    CTarnCatalog c;
    c.SetFiles({dir.File("missing.dcm")});
    platform::ScriptedPrompts prompts;
    // A single-file load tells the reader's error once, with no file path and no question.
    Drive(c, prompts, false);
    EXPECT_EQ(prompts.Messages(),
              std::vector<std::string>{"Cannot open the file: it does not exist"});
    EXPECT_EQ(c.Read()->series.Count(), 0);
}

TEST(Builder, CancelStopsAfterTheCurrentFileAndKeepsWhatWasRead) {
    TempDir dir;
    CTarnCatalog c;
    std::vector<std::string> files;
    for (int i = 0; i < 20; ++i) files.push_back(Write(dir, {"f" + std::to_string(i), i}));
    c.SetFiles(files);
    platform::ScriptedPrompts prompts;
    // A stop is requested at the third change. The test accepts any count from 3 to 19, so the
    // file in progress may still be stored.
    Drive(c, prompts, true, [](int changed, platform::Job& job) {
        if (changed == 3) job.RequestStop();
    });
    EXPECT_GE(Series(c, 0).count, 3);
    EXPECT_LT(Series(c, 0).count, 20);
}

TEST(Builder, RecordsCanBeReadWhileAScanRuns) {
    TempDir dir;
    CTarnCatalog c;
    std::vector<std::string> files;
    for (int i = 0; i < 30; ++i) {
        files.push_back(
            Write(dir, {"f" + std::to_string(i), i, .seriesNumber = std::to_string(i % 3)}));
    }
    c.SetFiles(files);
    c.groupBySeriesNumber = 1;
    // started holds the main thread until the reader runs, so reads can begin before the scan.
    // seen is written only by the reader until join().
    std::atomic<bool> scanning{true}, started{false};
    std::uint64_t seen = 0;
    // The reader reads from before the scan starts until it has seen images,
    // however the threads are scheduled.
    std::thread reader([&] {
        started = true;
        // It goes on reading after the scan ends until it has seen an image. seen sums samples and
        // path lengths, which touches every image's memory.
        while (scanning || seen == 0) {
            const auto records = c.Read();
            for (int i = 0; i < records->series.Count(); ++i) {
                const CTarnImageInfo& s = *records->series.At(i);
                for (int k = 0; k < s.count; ++k) seen += s.Pixels(k)[0] + s.filePaths[k].size();
            }
        }
    });
    while (!started) std::this_thread::yield();
    platform::ScriptedPrompts prompts;
    Drive(c, prompts);
    scanning = false;
    reader.join();
    // Series numbers 0, 1, 2 repeat over 30 files, giving three series.
    EXPECT_EQ(c.Read()->series.Count(), 3);
    EXPECT_GT(seen, 0u);
}

// Titles name a series by its protocol, else by its description (many
// scanners leave the protocol empty).
TEST(CatalogueRecords, ASeriesIsNamedByItsProtocolElseItsDescription) {
    struct Case {
        const char* protocol;
        const char* description;
        const char* name;
    };
    // The protocol wins. An empty protocol falls back to the description, and with both empty the
    // name is "".
    for (const Case& c :
         {Case{"Head", "Head 2 mm", "Head"}, Case{"", "T1 axial", "T1 axial"}, Case{"", "", ""}}) {
        CTarnImageInfo series;
        series.protocolName = c.protocol;
        series.seriesDescription = c.description;
        EXPECT_EQ(ShownSeriesName(series), c.name) << c.protocol << "|" << c.description;
    }
}

}  // namespace
