// The two sinks of a build: the extents of a drawing, and drawables staged for a list.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "builder_p.h"
#include "dl/display_list.h"
#include "dl/drawable.h"
#include "dl/dxf/palette.h"
#include "dl/font.h"

namespace DL::dxf {

// The box of all the geometry sent, in the sink's coordinates.
class ExtentSink : public Sink {
public:
    explicit ExtentSink(Budget& budget) : m_budget(budget) {}

    bool line(const Appearance&, const std::vector<Vec>& points) override;
    bool ellipse(const Appearance&, const AxisEllipse& ellipse) override;
    bool dot(const Appearance&, Vec at) override;
    bool strip(const Appearance& look, const std::vector<Vec>& points) override;
    bool area(const Appearance& look, const std::vector<Vec>& outline) override;
    bool segments(const Appearance& look, const std::vector<Vec>& ends) override;
    bool image(const Appearance& look, const Vec (&corners)[4], OL_Image* image) override;
    bool text(const Appearance& look, const std::u16string& characters, Vec start, double angle,
              double em, const Vec (&corners)[4], const std::string& face) override;
    bool instance(const Appearance& look, Drawable* instance) override;

    bool empty() const { return m_min.x > m_max.x; }
    Vec min() const { return m_min; }
    Vec max() const { return m_max; }

private:
    bool take(const std::vector<Vec>& points);
    void merge(Vec point);

    Budget& m_budget;
    Vec m_min{1.0, 1.0};
    Vec m_max{0.0, 0.0};
};

// Makes the drawables of a list from the geometry sent, palettized by colour and line weight,
// and keeps them until commit adds them to the list (or the sink's end deletes them).
class DrawableSink : public Sink {
public:
    DrawableSink(DisplayList& list, Palette& palette, int unit_exponent, Budget& budget);
    ~DrawableSink() override;
    DrawableSink(const DrawableSink&) = delete;
    DrawableSink& operator=(const DrawableSink&) = delete;

    bool line(const Appearance& look, const std::vector<Vec>& points) override;
    bool ellipse(const Appearance& look, const AxisEllipse& ellipse) override;
    bool dot(const Appearance& look, Vec at) override;
    bool strip(const Appearance& look, const std::vector<Vec>& points) override;
    bool area(const Appearance& look, const std::vector<Vec>& outline) override;
    bool segments(const Appearance& look, const std::vector<Vec>& ends) override;
    bool image(const Appearance& look, const Vec (&corners)[4], OL_Image* image) override;
    bool text(const Appearance& look, const std::u16string& characters, Vec start, double angle,
              double em, const Vec (&corners)[4], const std::string& face) override;
    bool instance(const Appearance& look, Drawable* instance) override;

    struct Added {
        Drawable* drawable;
        std::string layer;
        const Entity* entity;  // the entity drawn
        Affine to_sink;        // from the entity's own coordinates to the list's
        int weight;            // hundredths of a millimetre
        bool hidden;           // on a layer off or frozen
    };
    // Adds every drawable made to the list, in the order made. Returns those the list took;
    // `refused` counts the others, which are deleted.
    std::vector<Added> commit(long& refused);

private:
    struct Staged {
        Drawable* drawable;
        Bounds bounds;
        std::string layer;
        const Entity* entity;
        Affine to_sink;
        int weight;
        bool hidden;
    };
    // Palettizes and keeps a new drawable; false when it could not be made.
    bool keep(FormDrawable* drawable, const Appearance& look, std::size_t points = 0);
    // Makes and keeps a drawable of the point-list class PointList.
    template <typename PointList>
    bool keep_points(const Appearance& look, const std::vector<Point>& points);
    std::vector<Point> points_of(const std::vector<Vec>& points) const;

    DisplayList& m_list;
    Palette& m_palette;
    int m_unitExponent;
    Budget& m_budget;
    std::vector<Staged> m_staged;            // owned until commit
    std::map<std::string, OL_Font> m_fonts;  // by face name, shared by the texts
};

// Advances measured by a list's text context, one character at a time (kerning left out), each
// character of each face measured once.
class MeasuredAdvances : public Advances {
public:
    explicit MeasuredAdvances(OL_Text_Context& context);
    ~MeasuredAdvances() override;
    MeasuredAdvances(const MeasuredAdvances&) = delete;
    MeasuredAdvances& operator=(const MeasuredAdvances&) = delete;

    double ems(const std::u16string& text, const std::string& face) override;
    const OL_Text_Context& context() const { return *m_context; }

private:
    double character(char16_t code, const std::string& face);

    OL_Ref<OL_Text_Context> m_context;
    OL_Rendition* m_rendition;  // owned; the text state measured with
    std::map<std::string, OL_Font> m_fonts;
    std::map<std::pair<std::string, char16_t>, double> m_ems;
};

// A list point for a point in list units: rounded, and kept inside the 32-bit plane.
Point list_point(Vec at);

}  // namespace DL::dxf
