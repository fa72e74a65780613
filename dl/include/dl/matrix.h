// The host's transformation matrix: rotations and translations of device points.
#pragma once

#include "dl/export.h"
#include "dl/host_types.h"

namespace DL {

// A 4 by 4 matrix that maps points p to M p (column vectors), held in single or double
// precision, or holding no data yet. Each rotation and translation is applied after what the
// matrix already does. Rotations follow the right-hand rule: rotate_z turns the x axis toward
// the y axis, so on a device whose y grows downward a positive angle turns clockwise, as an
// ellipse's tilt does. A matrix is a plain value; it allocates nothing.
class DL_EXPORT OL_Matrix {
public:
    enum class Precision { none, single, twice };

    OL_Matrix() = default;

    Precision precision() const { return m_precision; }
    // Gives the matrix fresh identity data of `precision` (none drops the data).
    void allocate(Precision precision);
    // The single-precision identity; a matrix holding double-precision data, or none, gets
    // single-precision data afresh.
    void set_identity();

    // Radians. A matrix without data stays without.
    void rotate_x(double angle);
    void rotate_y(double angle);
    void rotate_z(double angle);
    void translate(double x, double y, double z);

    // Maps `count` points into `out` (which may be `points`); without data the points are
    // copied unchanged.
    void transform(int count, const OL_Point* points, OL_Point* out) const;

    // The element in `row` and `column` (0 to 3), as a double; 0 without data.
    double element(int row, int column) const;

private:
    // Applies `step` after what the matrix does, in the precision of its data.
    void apply(const double (&step)[4][4]);
    template <typename T>
    static void multiply_before(const T (&step)[4][4], T (&data)[4][4]);

    Precision m_precision = Precision::none;
    union {
        float m_single[4][4];
        double m_double[4][4];
    };
};

}  // namespace DL
