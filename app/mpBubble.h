// A rounded box with a pointer on its top edge, painted in one fill colour.
#pragma once

#include <QColor>
#include <QWidget>

class TMPBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPointerOffset = 20;
    static constexpr int kPointerLength = 10;
    static constexpr int kPointerWidth = 20;
    static constexpr qreal kRadius = 10;

    explicit TMPBubble(QWidget* _parent = nullptr);

    void setFill(const QColor& _fill);
    QColor fill() const { return FFill; }

protected:
    void paintEvent(QPaintEvent* _event) override;

private:
    QColor FFill;
};
