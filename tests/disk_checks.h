// The checks of one copy onto a disk image, shared by the tests of -x and
// of --disk: a copy must equal the DOS's step-by-step result and read back,
// a refusal must leave the image byte for byte as it was.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "dos2_fixture.h"

namespace tessik::test::dos2 {

class DiskChecks : public ::testing::Test {
 protected:
  struct Outcome {
    int result = 0;
    std::string messages;
    Image image;
  };

  Format format;

  // Writes the image and the object file, copies the object onto the image.
  virtual Outcome run(const Image& image, const Bytes& object) = 0;

  // What the DOS's step-by-step way makes of `image`.
  Image reference(Image image, const Bytes& object) const {
    EXPECT_TRUE(StepByStepWriter(image, format).write("DEMO    65O", object));
    return image;
  }

  // A successful copy, identical to the step-by-step way and readable back.
  void expect_written(const Image& before, const Bytes& object, const std::string& messages) {
    Outcome out = run(before, object);
    EXPECT_EQ(out.result, 0);
    EXPECT_EQ(out.messages, messages);
    EXPECT_TRUE(out.image == reference(before, object)) << "differs from the step-by-step result";
    EXPECT_EQ(check_image(out.image, format), "");
    int e = find_file(out.image, "DEMO    65O", format);
    ASSERT_GE(e, 0);
    EXPECT_TRUE(read_file(out.image, e, format).data == object);
  }

  // A refusal that leaves the image byte for byte as it was.
  void expect_refused(const Image& before, const Bytes& object, const std::string& messages) {
    Outcome out = run(before, object);
    EXPECT_EQ(out.result, -1);
    EXPECT_EQ(out.messages, messages);
    EXPECT_TRUE(out.image == before) << "image changed";
  }
};

}  // namespace tessik::test::dos2
