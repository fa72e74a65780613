// Host matrices and fonts: identity, rotations and translations in both precisions, and the
// counted font handle with its description.
#include <gtest/gtest.h>

#include <numbers>

#include "dl/font.h"
#include "dl/matrix.h"

namespace DL::testing {
namespace {

// Source and destination are the same address, so these tests also rely on transform working in
// place. The point is taken by value, which leaves the caller's point alone.
OL_Point transformed(const OL_Matrix& matrix, OL_Point point) {
    matrix.transform(1, &point, &point);
    return point;
}

// The tolerance absorbs rounding: the cosine of a quarter turn comes out as a tiny number rather
// than exactly zero.
void expect_point(const OL_Point& actual, float x, float y, float z) {
    EXPECT_NEAR(actual.x, x, 1e-5);
    EXPECT_NEAR(actual.y, y, 1e-5);
    EXPECT_NEAR(actual.z, z, 1e-5);
}

TEST(MatrixTest, IdentityIsSinglePrecisionWhateverTheMatrixHeld) {
    OL_Matrix matrix;
    EXPECT_EQ(matrix.precision(), OL_Matrix::Precision::none);
    expect_point(transformed(matrix, {1, 2, 3}), 1, 2, 3);
    matrix.rotate_z(1.0);  // without data there is nothing to rotate
    expect_point(transformed(matrix, {1, 2, 3}), 1, 2, 3);
    matrix.allocate(OL_Matrix::Precision::twice);
    // The offset makes the held values differ from the identity, so set_identity has to discard
    // both the double data and the 5 in x to pass the checks below.
    matrix.translate(5, 0, 0);
    matrix.set_identity();
    EXPECT_EQ(matrix.precision(), OL_Matrix::Precision::single);
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(matrix.element(row, column), row == column ? 1.0 : 0.0);
        }
    }
}

TEST(MatrixTest, RotationsTurnOneAxisTowardTheNextAndStepsApplyInOrder) {
    for (const OL_Matrix::Precision precision :
         {OL_Matrix::Precision::single, OL_Matrix::Precision::twice}) {
        SCOPED_TRACE(precision == OL_Matrix::Precision::single ? "single" : "double");
        const double quarter = std::numbers::pi / 2;
        OL_Matrix matrix;
        matrix.allocate(precision);
        matrix.rotate_z(quarter);
        expect_point(transformed(matrix, {1, 0, 0}), 0, 1, 0);
        // Allocating again restarts from the identity. With the z turn still held, (0, 1, 0) would
        // go to (-1, 0, 0), which the x turn leaves there instead of at (0, 0, 1).
        matrix.allocate(precision);
        matrix.rotate_x(quarter);
        expect_point(transformed(matrix, {0, 1, 0}), 0, 0, 1);
        matrix.allocate(precision);
        matrix.rotate_y(quarter);
        expect_point(transformed(matrix, {0, 0, 1}), 1, 0, 0);
        // Rotate first, then move: the translation is not turned.
        matrix.allocate(precision);
        matrix.rotate_z(quarter);
        matrix.translate(10, 20, 0);
        // (2, 0, 0) turns to (0, 2, 0) and then moves to (10, 22, 0). Moving first would give (12,
        // 20, 0) and then (-20, 12, 0).
        expect_point(transformed(matrix, {2, 0, 0}), 10, 22, 0);
        OL_Point points[2] = {{1, 0, 0}, {0, 1, 0}};
        matrix.transform(2, points, points);
        expect_point(points[0], 10, 21, 0);
        // (0, 1, 0) turns to (-1, 0, 0) before the move, hence 9 in x.
        expect_point(points[1], 9, 20, 0);
    }
}

TEST(FontTest, HandlesShareTheirDataAndCarryTheDescription) {
    OL_Font_Description description;
    EXPECT_EQ(description.variant, -1);
    EXPECT_EQ(description.mask, 0u);
    description.set_face_name("DejaVu Sans");
    EXPECT_EQ(description.mask, OL_Font_Description::kFaceName);
    OL_Font font = OL_Font::described_by(description);
    ASSERT_TRUE(font);
    EXPECT_EQ(*font.description(), description);
    EXPECT_EQ(font.data()->reference_count(), 1);
    {
        const OL_Font copy = font;
        EXPECT_EQ(copy, font);
        EXPECT_EQ(font.data()->reference_count(), 2);
        // A handle on the heap can be dropped before the scope ends, leaving only the copy to be
        // released by the closing brace.
        auto* held = new OL_Font(font);
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(font.data()->reference_count(), 3);
        delete held;
    }
    EXPECT_EQ(font.data()->reference_count(), 1);
    EXPECT_FALSE(font == OL_Font::described_by(description)) << "other data, equal description";
    EXPECT_FALSE(OL_Font());
    EXPECT_EQ(OL_Font().description(), nullptr);
}

}  // namespace
}  // namespace DL::testing
