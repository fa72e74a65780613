// Host matrices in single and double precision.
#include "dl/matrix.h"

#include <cmath>

#include "core/narrow_p.h"

namespace DL {

namespace {

template <typename T>
void set_identity_of(T (&data)[4][4]) {
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            data[row][column] = row == column ? T(1) : T(0);
        }
    }
}

// A rotation by `angle` in the plane of axes a and b, turning a toward b.
void rotation(int a, int b, double angle, double (&step)[4][4]) {
    // Only four entries are set below, so the identity must supply the axis that stays fixed and
    // the last row and column.
    set_identity_of(step);
    const double cosine = std::cos(angle);
    const double sine = std::sin(angle);
    // Column a holds the image of axis a. With a = 0, b = 1 and a quarter turn, cosine is 0 and
    // sine 1, so (1, 0, 0) goes to (0, 1, 0).
    step[a][a] = cosine;
    step[a][b] = -sine;
    step[b][a] = sine;
    step[b][b] = cosine;
}

// Points are column vectors with an implied fourth coordinate of 1, so column 3 is the
// translation; row 3 is not read. The sums are made in T and narrowed only at the end.
template <typename T>
void transform_with(const T (&data)[4][4], int count, const OL_Point* points, OL_Point* out) {
    for (int i = 0; i < count; ++i) {
        // All three coordinates are copied before the result is stored, so `out` may be the same
        // array as `points`.
        const T x = points[i].x;
        const T y = points[i].y;
        const T z = points[i].z;
        out[i] = OL_Point{
            narrow_to_float(data[0][0] * x + data[0][1] * y + data[0][2] * z + data[0][3]),
            narrow_to_float(data[1][0] * x + data[1][1] * y + data[1][2] * z + data[1][3]),
            narrow_to_float(data[2][0] * x + data[2][1] * y + data[2][2] * z + data[2][3])};
    }
}

}  // namespace

// Any earlier transformation is lost, even when the precision stays the same. A precision other
// than these two is recorded without touching either array.
void OL_Matrix::allocate(Precision precision) {
    m_precision = precision;
    if (precision == Precision::single) {
        set_identity_of(m_single);
    } else if (precision == Precision::twice) {
        set_identity_of(m_double);
    }
}

void OL_Matrix::set_identity() {
    allocate(Precision::single);
}

// data = step × data: the step acts after what the matrix did before.
template <typename T>
void OL_Matrix::multiply_before(const T (&step)[4][4], T (&data)[4][4]) {
    // Each entry of the product needs a whole column of the old data, so the result is gathered
    // apart and copied back once complete.
    T product[4][4];
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            T sum = T(0);
            for (int k = 0; k < 4; ++k) {
                sum += step[row][k] * data[k][column];
            }
            product[row][column] = sum;
        }
    }
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            data[row][column] = product[row][column];
        }
    }
}

// Single-precision data is changed in single precision throughout.
void OL_Matrix::apply(const double (&step)[4][4]) {
    // Steps are always built in double; here they are narrowed to match the matrix. With neither
    // precision set, the step has no effect.
    if (m_precision == Precision::single) {
        float narrow[4][4];
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                narrow[row][column] = narrow_to_float(step[row][column]);
            }
        }
        multiply_before(narrow, m_single);
    } else if (m_precision == Precision::twice) {
        multiply_before(step, m_double);
    }
}

void OL_Matrix::rotate_x(double angle) {
    double step[4][4];
    rotation(1, 2, angle, step);
    apply(step);
}

void OL_Matrix::rotate_y(double angle) {
    double step[4][4];
    // The axes go z then x, not x then z: a positive angle turns z toward x, which keeps the same
    // handedness as the other two rotations.
    rotation(2, 0, angle, step);
    apply(step);
}

void OL_Matrix::rotate_z(double angle) {
    double step[4][4];
    rotation(0, 1, angle, step);
    apply(step);
}

// The shift comes after whatever the matrix already does. A quarter turn by rotate_z followed by
// translate(5, 0, 0) takes (1, 0, 0) to (0, 1, 0) and then to (5, 1, 0).
void OL_Matrix::translate(double x, double y, double z) {
    double step[4][4];
    set_identity_of(step);
    step[0][3] = x;
    step[1][3] = y;
    step[2][3] = z;
    apply(step);
}

void OL_Matrix::transform(int count, const OL_Point* points, OL_Point* out) const {
    if (m_precision == Precision::single) {
        transform_with(m_single, count, points, out);
    } else if (m_precision == Precision::twice) {
        transform_with(m_double, count, points, out);
    } else {
        // Without either precision the matrix acts as the identity, so the points are passed
        // through unchanged.
        for (int i = 0; i < count; ++i) {
            out[i] = points[i];
        }
    }
}

double OL_Matrix::element(int row, int column) const {
    // Indices outside 0 to 3 give 0.0 rather than reading past the arrays, as does a matrix with
    // neither precision.
    if (row < 0 || row > 3 || column < 0 || column > 3) {
        return 0.0;
    }
    if (m_precision == Precision::single) {
        return m_single[row][column];
    }
    return m_precision == Precision::twice ? m_double[row][column] : 0.0;
}

}  // namespace DL
