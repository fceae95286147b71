/*
 * Tests snapshot naming and the CPictrueDo frame handler, which writes the current decoded picture
 * as a JPEG when the pane's snapshotRequested flag is set. The naming tests check the time format
 * and that unsafe characters in camera ids are replaced. The fixture builds a handler whose clock
 * is a lambda returning the fixture's now, fills a VideoDoContext from a generated YV12 picture,
 * and lists the files in a temporary folder. readJpeg decodes a written file with libjpeg, turning
 * its fatal errors into a longjmp, so each test can check size, sampling and samples against the
 * source picture.
 */
#include <gtest/gtest.h>

#include <boost/date_time/gregorian/gregorian_types.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "media/CPictrueDo.h"
#include "media/CaptureFileName.h"
#include "tests/support/H264TestStream.h"
#include "tests/support/TempFolder.h"

extern "C" {
#include <jpeglib.h>
}

namespace {

namespace pt = boost::posix_time;
using boost::gregorian::date;

// The date is fixed so expected names can be written as literals; only the time of day varies
// between cases.
pt::ptime at(int hour, int minute, int second, long microseconds) {
  return pt::ptime(date(2015, 3, 1), pt::hours(hour) + pt::minutes(minute) + pt::seconds(second) +
                                         pt::microseconds(microseconds));
}

TEST(SnapshotFileName, CameraIdAndLocalTimeWithMicrosecondsWhenNotZero) {
  struct Case {
    pt::ptime time;
    const char* expected;
  };
  const Case cases[] = {
      {at(12, 30, 45, 123456), "/cap/1001-2015-03-01-12-30-45.123456.jpeg"},
      {at(12, 30, 45, 0), "/cap/1001-2015-03-01-12-30-45.jpeg"},
      {at(0, 0, 0, 1), "/cap/1001-2015-03-01-00-00-00.000001.jpeg"},
      {at(23, 59, 59, 999999), "/cap/1001-2015-03-01-23-59-59.999999.jpeg"},
  };
  // Microseconds appear as six zero-padded digits after a dot and are omitted when zero, so 1 µs
  // gives ".000001".
  for (const Case& c : cases) EXPECT_EQ(mc::media::snapshotFileName("/cap", "1001", c.time), c.expected);
}

TEST(SnapshotFileName, IdsFromTheServerNeverLeadOutOfTheFolder) {
  struct Case {
    const char* id;
    const char* expected;
  };
  const Case cases[] = {
      {"../../x", "/cap/______x-2015-03-01-12-30-45.jpeg"},
      {"..\\..\\x", "/cap/______x-2015-03-01-12-30-45.jpeg"},
      {"a/b", "/cap/a_b-2015-03-01-12-30-45.jpeg"},
      {"大门\n1", "/cap/大门_1-2015-03-01-12-30-45.jpeg"},
      {"大门摄像头", "/cap/大门摄像头-2015-03-01-12-30-45.jpeg"},
  };
  // Each '.', '/', '\' and newline becomes '_', so "../../x" (six such characters) gives six
  // underscores then x, while non-ASCII characters are kept.
  for (const Case& c : cases) EXPECT_EQ(mc::media::snapshotFileName("/cap", c.id, at(12, 30, 45, 0)), c.expected);
}

// A JPEG file read back as planes of YCbCr samples at full resolution.
struct DecodedJpeg {
  int width = 0, height = 0, components = 0;
  J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
  // Starts true so that the baseline check can only pass once the header has actually been read.
  bool progressive = true;
  // {horizontal, vertical} sampling factors of the first three components.
  int sampling[3][2] = {};
  // Interleaved Y, Cb, Cr, row-major, width * 3 bytes per row.
  std::vector<std::uint8_t> ycc;  // 3 bytes per pixel
};

// base is the first member so the jpeg_error_mgr pointer libjpeg keeps in info.err can be cast
// back to the whole struct in jumpBack.
struct JumpingErrors {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

// Replaces libjpeg's default error_exit, which would end the process, with a jump back to
// readJpeg's setjmp.
extern "C" void jumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->jump, 1); }

// Returns false if the file cannot be opened or libjpeg reports a fatal error, and true after
// reading every scanline into out.
bool readJpeg(const std::string& path, DecodedJpeg& out) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  jpeg_decompress_struct info{};
  JumpingErrors errors{};
  info.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = jumpBack;
  // setjmp returns 0 on the first pass and nonzero when jumpBack fires, which releases the
  // decompressor and file before failing.
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_read_header(&info, TRUE);
  out.components = info.num_components;
  out.colorSpace = info.jpeg_color_space;
  out.progressive = info.progressive_mode;
  // Capped at 3 so a file with more components cannot overrun sampling.
  for (int i = 0; i < 3 && i < info.num_components; ++i) {
    out.sampling[i][0] = info.comp_info[i].h_samp_factor;
    out.sampling[i][1] = info.comp_info[i].v_samp_factor;
  }
  info.out_color_space = JCS_YCbCr;  // no conversion to RGB
  info.do_fancy_upsampling = FALSE;  // chroma repeated, as the picture means it
  jpeg_start_decompress(&info);
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  // Converted to size_t before multiplying so large pictures don't overflow int.
  out.ycc.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  while (info.output_scanline < info.output_height) {
    // output_scanline counts lines already read, so each pass targets the next row's slice of the
    // buffer.
    JSAMPROW row = out.ycc.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  std::fclose(file);
  return true;
}

// An empty subtype lets the tests set snapshotRequested directly on the object shared with the
// handler.
struct PaneState : IVideoState {};

class Snapshot : public ::testing::Test {
 protected:
  mc::test::TempFolder temp;
  // Held as shared_ptr so a test can drop the fixture's reference and see how the handler behaves.
  std::shared_ptr<PaneState> pane = std::make_shared<PaneState>();
  pt::ptime now = at(12, 30, 45, 123456);
  // Members initialize in declaration order, so temp, pane and now are ready when makeHandler runs
  // here.
  std::unique_ptr<CPictrueDo> snapshot = makeHandler(temp.path());
  VideoDoContext context;
  Yv12Picture picture;

  std::unique_ptr<CPictrueDo> makeHandler(const std::string& folder) {
    // The lambda captures this, so the handler reads the fixture's current now on each call and
    // tests can move time forward.
    return std::make_unique<CPictrueDo>(SxtParam::create("1001"), pane, folder, [this] { return now; });
  }

  // context points into picture, so it must be refilled every time picture is replaced.
  void decodedPicture(int width, int height) {
    picture = mc::test::makeTestPicture(width, height, 3);
    context.picture = picture.data();
    context.width = static_cast<std::uint32_t>(width);
    context.height = static_cast<std::uint32_t>(height);
    context.pictureSize = static_cast<std::uint32_t>(picture.size());
    context.decoded = true;
  }

  // Returns file names only, in whatever order the directory iterator yields.
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(temp.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }
};

TEST_F(Snapshot, WritesTheDecodedPictureAsA420YCbCrJpegThatDecodesBack) {
  struct Size {
    int width, height;
  };
  // 1920 x 1080 is 68 bands of 16 rows, the last with 8; 100 x 50 and
  // 360 x 8 are not whole blocks wide or high.
  for (const Size size : {Size{352, 288}, Size{1920, 1080}, Size{100, 50}, Size{360, 8}}) {
    SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
    // Each size advances a whole second so every snapshot gets its own file name.
    now += pt::seconds(1);
    decodedPicture(size.width, size.height);
    pane->snapshotRequested = true;
    ASSERT_TRUE(snapshot->Process(&context));
    // The handler reports success (true) and clears the request after writing.
    EXPECT_FALSE(pane->snapshotRequested) << "the request must be cleared";

    const std::string path = mc::media::snapshotFileName(temp.path(), "1001", now);
    EXPECT_EQ(snapshot->lastFile(), path);
    DecodedJpeg jpeg;
    ASSERT_TRUE(readJpeg(path, jpeg)) << path;
    EXPECT_EQ(jpeg.width, size.width);
    EXPECT_EQ(jpeg.height, size.height);
    EXPECT_EQ(jpeg.components, 3);
    EXPECT_EQ(jpeg.colorSpace, JCS_YCbCr);
    EXPECT_FALSE(jpeg.progressive);
    // 2x2 luma against 1x1 chroma sampling is 4:2:0.
    EXPECT_EQ(jpeg.sampling[0][0], 2);
    EXPECT_EQ(jpeg.sampling[0][1], 2);
    EXPECT_EQ(jpeg.sampling[1][0], 1);
    EXPECT_EQ(jpeg.sampling[2][1], 1);

    // Compare every sample with the picture (chroma at its own resolution).
    const Yv12View source = picture.view();
    double lumaError = 0, cbError = 0, crError = 0;
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) {
        const std::uint8_t* p = jpeg.ycc.data() + (static_cast<std::size_t>(y) * size.width + x) * 3;
        // Chroma index for a 2x2 block; for width 100 the pixel (5, 3) maps to 1 * 50 + 2 = 52.
        const std::size_t c = static_cast<std::size_t>(y / 2) * (size.width / 2) + x / 2;
        lumaError += std::abs(p[0] - source.luma()[static_cast<std::size_t>(y) * size.width + x]);
        cbError += std::abs(p[1] - source.cb()[c]);
        crError += std::abs(p[2] - source.cr()[c]);
      }
    const double pixels = static_cast<double>(size.width) * size.height;
    // The mean absolute difference stays under 3 levels per sample, allowing for lossy
    // compression.
    EXPECT_LT(lumaError / pixels, 3.0);
    EXPECT_LT(cbError / pixels, 3.0) << "Cb and Cr swapped?";
    EXPECT_LT(crError / pixels, 3.0) << "Cb and Cr swapped?";
  }
}

TEST_F(Snapshot, NothingIsWrittenWithoutARequestOrAPicture) {
  decodedPicture(352, 288);
  EXPECT_TRUE(snapshot->Process(&context));
  EXPECT_TRUE(files().empty());

  pane->snapshotRequested = true;
  // With a request pending but no picture, Process still returns true and leaves the request set.
  context.picture = nullptr;  // nothing decoded yet
  EXPECT_TRUE(snapshot->Process(&context));
  EXPECT_TRUE(files().empty());
  EXPECT_TRUE(pane->snapshotRequested) << "the request waits for the first picture";

  decodedPicture(352, 288);
  EXPECT_TRUE(snapshot->Process(&context));
  EXPECT_EQ(files().size(), 1u);
}

TEST_F(Snapshot, TwoRequestsBeforeTheNextPictureMakeOneFile) {
  pane->snapshotRequested = true;
  // A repeated request is just the same flag set again.
  pane->snapshotRequested = true;
  decodedPicture(352, 288);
  EXPECT_TRUE(snapshot->Process(&context));
  // Moving time on 40 ms means a second write would have a different name, so one file proves the
  // request was consumed.
  now += pt::milliseconds(40);
  EXPECT_TRUE(snapshot->Process(&context));
  EXPECT_EQ(files().size(), 1u);
}

TEST_F(Snapshot, AFolderThatCannotBeWrittenKeepsTheRequestAndStopsTheChain) {
  const std::string missing = temp.file("not-yet");
  snapshot = makeHandler(missing);
  decodedPicture(352, 288);
  pane->snapshotRequested = true;
  // A failed write returns false and keeps the request, so the next frame retries.
  EXPECT_FALSE(snapshot->Process(&context)) << "false skips the display for this frame";
  EXPECT_TRUE(pane->snapshotRequested);

  std::filesystem::create_directory(missing);
  // Once the folder exists, the same handler writes the file and clears the request.
  EXPECT_TRUE(snapshot->Process(&context));
  EXPECT_FALSE(pane->snapshotRequested);
  EXPECT_TRUE(std::filesystem::exists(mc::media::snapshotFileName(missing, "1001", now)));
}

TEST_F(Snapshot, AGoneCameraReadsAsNoRequest) {
  pane->snapshotRequested = true;
  decodedPicture(352, 288);
  // Only the fixture's reference is dropped; the handler must then treat the request as absent.
  pane.reset();
  EXPECT_TRUE(snapshot->Process(&context));
  EXPECT_TRUE(files().empty());
}

}  // namespace
