#pragma once
// What a camera view draws over its picture (regions, labels, verdict and
// status texts), kept as values instead of being drawn at once: a view
// builds the list at every paint, which costs only the texts' formatting,
// and draws it into its composed picture only when it differs from the list
// the picture holds. Drawing replays the same painter calls in the same
// order, so the pixels are those a direct paint makes.
#include "inspection/circle.h"
#include "inspection/polygon.h"
#include "inspection/rect.h"

#include <QColor>
#include <QFont>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QString>
#include <variant>
#include <vector>

class QPainter;

class ViewDecor {
public:
    void save();
    void restore();
    void translate(double dx, double dy);
    void scale(double sx, double sy);
    void setPen(const QPen& pen);
    void setFont(const QFont& font);
    void drawText(QPoint at, const QString& text);
    void drawText(const QRect& box, int flags, const QString& text);
    void drawRect(const QRect& r);
    void fillRect(const QRect& r, const QColor& colour);
    void drawEllipse(const QRect& r);
    // The first n points (odd-even or winding fill as given).
    void drawPolygon(const QPoint* points, int n, Qt::FillRule rule);
    // The shape draws itself (its Draw) from the copy kept here.
    void drawShape(const ClustomRect& shape);
    void drawShape(const Circle& shape);
    void drawShape(const RePolygon& shape);

    // Only the painter's state is changed: nothing is drawn.
    bool drawsNothing() const;
    void clear();
    void play(QPainter& p) const;

    bool operator==(const ViewDecor& o) const;
    bool operator!=(const ViewDecor& o) const { return !(*this == o); }

private:
    enum Kind { Save, Restore, Translate, Scale, Pen, Font, Text, TextBox, Rect, Fill, Ellipse, Shape, Polygon };
    struct Op {
        Kind kind = Save;
        double a = 0, b = 0;  // translate, scale
        QPen pen;
        QFont font;
        QRect rect;           // text box, rectangle, ellipse box
        QPoint at;            // text anchor
        QString text;
        int flags = 0;
        QColor colour;
        int shape = -1;       // index into shapes_ or polygons_
        bool operator==(const Op& o) const;
    };
    using Drawn = std::variant<ClustomRect, Circle, RePolygon>;
    Op& add(Kind kind);

    std::vector<Op> ops_;
    std::vector<Drawn> shapes_;
    std::vector<std::vector<QPoint>> polygons_;
};
