/*
 * Records painter calls as Op values and replays them later. Each recorder appends an Op through
 * add, and shapes and polygons are copied into side vectors that the Op indexes. play walks ops_
 * in order and issues the matching QPainter call for each. Equality compares the op list and both
 * side vectors together, so two decors built the same way compare equal.
 */
#include "camera/viewdecor.h"

#include <QPainter>
#include <algorithm>

// The returned reference points into ops_ and stays valid only until the next add, because
// emplace_back may reallocate; each recorder fills its fields before returning.
ViewDecor::Op& ViewDecor::add(Kind kind)
{
    ops_.emplace_back();
    ops_.back().kind = kind;
    return ops_.back();
}

void ViewDecor::save() { add(Save); }
void ViewDecor::restore() { add(Restore); }

void ViewDecor::translate(double dx, double dy)
{
    Op& o = add(Translate);
    o.a = dx;
    o.b = dy;
}

void ViewDecor::scale(double sx, double sy)
{
    Op& o = add(Scale);
    o.a = sx;
    o.b = sy;
}

void ViewDecor::setPen(const QPen& pen) { add(Pen).pen = pen; }
void ViewDecor::setFont(const QFont& font) { add(Font).font = font; }

void ViewDecor::drawText(QPoint at, const QString& text)
{
    Op& o = add(Text);
    o.at = at;
    o.text = text;
}

void ViewDecor::drawText(const QRect& box, int flags, const QString& text)
{
    Op& o = add(TextBox);
    o.rect = box;
    o.flags = flags;
    o.text = text;
}

void ViewDecor::drawRect(const QRect& r) { add(Rect).rect = r; }

void ViewDecor::fillRect(const QRect& r, const QColor& colour)
{
    Op& o = add(Fill);
    o.rect = r;
    o.colour = colour;
}

void ViewDecor::drawEllipse(const QRect& r) { add(Ellipse).rect = r; }

void ViewDecor::drawPolygon(const QPoint* points, int n, Qt::FillRule rule)
{
    Op& o = add(Polygon);
    // The index is taken before the push, so the first polygon is 0; a negative n stores an empty
    // polygon.
    o.shape = int(polygons_.size());
    o.flags = int(rule);
    polygons_.emplace_back(points, points + std::max(0, n));
}

void ViewDecor::drawShape(const ClustomRect& shape)
{
    // All three drawShape overloads share one index sequence in shapes_, whose elements are
    // variants.
    add(Shape).shape = int(shapes_.size());
    shapes_.emplace_back(shape);
}

void ViewDecor::drawShape(const Circle& shape)
{
    add(Shape).shape = int(shapes_.size());
    shapes_.emplace_back(shape);
}

void ViewDecor::drawShape(const RePolygon& shape)
{
    add(Shape).shape = int(shapes_.size());
    shapes_.emplace_back(shape);
}

bool ViewDecor::drawsNothing() const
{
    // Relies on the enum order: Save through Font only change painter state, and every kind from
    // Text on draws something.
    for (const Op& o : ops_)
        if (o.kind >= Text)
            return false;
    return true;
}

void ViewDecor::clear()
{
    // All three vectors are emptied together, so indices in newly recorded ops start again from 0.
    ops_.clear();
    shapes_.clear();
    polygons_.clear();
}

void ViewDecor::play(QPainter& p) const
{
    for (const Op& o : ops_) {
        switch (o.kind) {
        case Save:
            p.save();
            break;
        case Restore:
            p.restore();
            break;
        case Translate:
            p.translate(o.a, o.b);
            break;
        case Scale:
            p.scale(o.a, o.b);
            break;
        case Pen:
            p.setPen(o.pen);
            break;
        case Font:
            p.setFont(o.font);
            break;
        case Text:
            p.drawText(o.at, o.text);
            break;
        case TextBox:
            p.drawText(o.rect, o.flags, o.text);
            break;
        case Rect:
            p.drawRect(o.rect);
            break;
        case Fill:
            p.fillRect(o.rect, o.colour);
            break;
        case Ellipse:
            p.drawEllipse(o.rect);
            break;
        case Shape:
            // The variant dispatches to the kept copy's own Draw with the live painter, so the
            // pen, font and transform set by earlier ops apply to it.
            std::visit([&p](const auto& s) { s.Draw(p); }, shapes_[size_t(o.shape)]);
            break;
        case Polygon: {
            const std::vector<QPoint>& points = polygons_[size_t(o.shape)];
            p.drawPolygon(points.data(), int(points.size()), Qt::FillRule(o.flags));
            break;
        }
        }
    }
}

bool ViewDecor::Op::operator==(const Op& o) const
{
    if (kind != o.kind)
        return false;
    switch (kind) {
    case Save:
    case Restore:
    case Shape: // the shapes are compared apart
    case Polygon:
        // An Op does not hold shape or polygon contents. ViewDecor's operator== compares shapes_
        // and polygons_ instead, and op lists that are equal in order assign the same indices.
        return flags == o.flags;
    case Translate:
    case Scale:
        return a == o.a && b == o.b;
    case Pen:
        return pen == o.pen;
    case Font:
        return font == o.font;
    case Text:
        return at == o.at && text == o.text;
    case TextBox:
        return rect == o.rect && flags == o.flags && text == o.text;
    case Rect:
    case Ellipse:
        return rect == o.rect;
    case Fill:
        return rect == o.rect && colour == o.colour;
    }
    // Reached only for a kind outside the enum.
    return false;
}

bool ViewDecor::operator==(const ViewDecor& o) const
{
    return ops_ == o.ops_ && shapes_ == o.shapes_ && polygons_ == o.polygons_;
}
