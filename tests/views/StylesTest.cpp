/*
 * Applies each of the six sheets compiled into the resources to a real main window and checks
 * three things: the sheet parses without Qt warnings, the text of each probed control is readable,
 * and dark and light styles look as intended. Readability is measured by `textContrast`. It grabs
 * the control's window area twice, without and with its text, and takes the changed pixels as ink.
 * The most common colour under that ink is taken as the background, and the ratio between them is
 * compared with the probe's minimum. Each Probe builds its control and hands back a `showText`
 * callback that `textContrast` toggles. The parameterised Styles fixture applies the sheet before
 * the window is shown.
 */
#include "mpDrop.h"
#include "mpDropItem.h"
#include "mpDropListModel.h"
#include "mpListView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QVBoxLayout>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>

namespace {

// Loads the built sheet from the Qt resource path `:/styles/<index>.qss`, not from the fixture
// directory.
QString styleSheet(int index) {
    QFile f(QString(":/styles/%1.qss").arg(index));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("style " + std::to_string(index) + " missing");
    return QString::fromUtf8(f.readAll());
}

// Converts each 0..255 channel to linear light, then weights green most and blue least; white
// gives 1 and black gives 0.
double luminance(QRgb c) {
    auto lin = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * lin(qRed(c)) + 0.7152 * lin(qGreen(c)) + 0.0722 * lin(qBlue(c));
}

// The ratio does not depend on argument order; black against white gives (1 + 0.05) / (0 + 0.05) =
// 21, and equal colours give 1.
double contrast(QRgb a, QRgb b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of a text against what lies under it: the pixels that change when the text is drawn are
// the text; the most common colour under them without the text is its background.
double textContrast(QWidget& w, const std::function<void(bool)>& showText) {
    // Pinning the size stops a layout from resizing the control when its text changes; the size
    // check further down relies on this.
    w.setFixedSize(w.size());
    // Grabbed through the window, so that what shows through a transparent control is in the picture.
    QWidget* top = w.window();
    const QRect area(w.mapTo(top, QPoint(0, 0)), w.size());
    // The bare grab must come first, with events processed after each toggle so the repaint is in
    // the picture.
    showText(false);
    QApplication::processEvents();
    const QImage bare = top->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    showText(true);
    QApplication::processEvents();
    const QImage text = top->grab(area).toImage().convertToFormat(QImage::Format_RGB32);
    if (bare.size() != text.size())
        throw std::runtime_error("the control changed its size with its text");
    // `under` counts the background colours beneath the changed pixels, and `ink` keeps what the
    // text put there.
    std::map<QRgb, int> under;
    std::vector<QRgb> ink;
    for (int y = 0; y < text.height(); ++y)
        for (int x = 0; x < text.width(); ++x)
            if (bare.pixel(x, y) != text.pixel(x, y)) {
                ++under[bare.pixel(x, y)];
                ink.push_back(text.pixel(x, y));
            }
    if (ink.empty())
        throw std::runtime_error("no text was drawn");
    // `under` cannot be empty here, since each ink pixel also added one count.
    QRgb background = std::max_element(under.begin(), under.end(), [](auto& a, auto& b) {
                          return a.second < b.second;
                      })->first;
    // The best ink pixel decides, so lighter anti-aliased edge pixels do not lower the result;
    // starting at 1 matches the smallest possible ratio.
    double best = 1;
    for (QRgb c : ink)
        best = std::max(best, contrast(c, background));
    return best;
}

// `make` creates the control under the given parent and fills in `showText`, which the caller then
// uses to draw or clear the text.
struct Probe {
    const char* control;
    double minimum; // WCAG AA for text; less for disabled controls
    std::function<QWidget*(QWidget* parent, std::function<void(bool)>& showText)> make;
};

const QString kText = "Readable text 123";

// A drop list row as the window paints it; the text shown or hidden is its alias.
QWidget* dropRow(QWidget* _parent, std::function<void(bool)>& _show, bool _selected) {
    auto* view = new TMPListView(_parent);
    view->setFixedHeight(80);
    auto* rows = new TMPDropListModel(view);
    view->setModel(rows);
    view->setItemDelegate(new TMPDropItem(QPixmap(), view));
    _show = [rows](bool _on) {
        TDropList one;
        one.push_back(
            std::make_unique<TMosspostBean>("id", _on ? kText.toStdString() : "", 0, 3, 7, 25, "", ""));
        rows->showDrops(std::move(one));
    };
    // The row has to exist before it can be made current.
    _show(false);
    if (_selected)
        view->setCurrentIndex(rows->index(0));
    return view;
}

// Each call builds fresh factories, so each test gets new controls.
std::vector<Probe> probes() {
    return {
        {"QPushButton", 4.5,
         [](QWidget* p, auto& show) {
             auto* b = new QPushButton(p);
             show = [b](bool on) { b->setText(on ? kText : ""); };
             return b;
         }},
        {"QPushButton disabled", 2.5,
         [](QWidget* p, auto& show) {
             auto* b = new QPushButton(p);
             b->setEnabled(false);
             show = [b](bool on) { b->setText(on ? kText : ""); };
             return b;
         }},
        {"QLineEdit", 4.5,
         [](QWidget* p, auto& show) {
             auto* e = new QLineEdit(p);
             show = [e](bool on) { e->setText(on ? kText : ""); };
             return e;
         }},
        {"QPlainTextEdit", 4.5,
         [](QWidget* p, auto& show) {
             auto* e = new QPlainTextEdit(p);
             e->setFixedHeight(60);
             show = [e](bool on) { e->setPlainText(on ? kText : ""); };
             return e;
         }},
        {"QComboBox", 4.5,
         [](QWidget* p, auto& show) {
             auto* c = new QComboBox(p);
             c->addItems({"", kText});
             // Item 0 is empty, so switching the current index draws or clears the text.
             show = [c](bool on) { c->setCurrentIndex(on ? 1 : 0); };
             return c;
         }},
        {"QSpinBox", 4.5,
         [](QWidget* p, auto& show) {
             auto* s = new QSpinBox(p);
             s->setRange(0, 99999);
             // A blank special value text at the minimum shows nothing for 0, so the change
             // between 0 and 88888 is just the digits.
             s->setSpecialValueText(" ");
             show = [s](bool on) { s->setValue(on ? 88888 : 0); };
             return s;
         }},
        {"QCheckBox", 4.5,
         [](QWidget* p, auto& show) {
             auto* c = new QCheckBox(p);
             c->setMinimumWidth(200);
             show = [c](bool on) { c->setText(on ? kText : ""); };
             return c;
         }},
        {"QCheckBox mark", 3.0,
         [](QWidget* p, auto& show) {
             auto* c = new QCheckBox(p);
             // The mark probes compare the checked and unchecked indicator rather than text, and
             // they ask for 3.0 instead of 4.5.
             show = [c](bool on) { c->setChecked(on); };
             return c;
         }},
        {"QRadioButton", 4.5,
         [](QWidget* p, auto& show) {
             auto* r = new QRadioButton(p);
             r->setMinimumWidth(200);
             show = [r](bool on) { r->setText(on ? kText : ""); };
             return r;
         }},
        {"QRadioButton mark", 3.0,
         [](QWidget* p, auto& show) {
             auto* r = new QRadioButton(p);
             show = [r](bool on) { r->setChecked(on); };
             return r;
         }},
        {"QLabel", 4.5,
         [](QWidget* p, auto& show) {
             auto* l = new QLabel(p);
             l->setMinimumWidth(200);
             show = [l](bool on) { l->setText(on ? kText : ""); };
             return l;
         }},
        {"QListWidget row", 4.5,
         [](QWidget* p, auto& show) {
             auto* l = new QListWidget(p);
             l->setFixedHeight(60);
             auto* item = new QListWidgetItem(l);
             show = [item](bool on) { item->setText(on ? kText : ""); };
             return l;
         }},
        {"QListWidget selected row", 4.5,
         [](QWidget* p, auto& show) {
             auto* l = new QListWidget(p);
             l->setFixedHeight(60);
             auto* item = new QListWidgetItem(l);
             l->setCurrentItem(item);
             show = [item](bool on) { item->setText(on ? kText : ""); };
             return l;
         }},
        {"drop row", 4.5, [](QWidget* p, auto& show) { return dropRow(p, show, false); }},
        {"selected drop row", 4.5, [](QWidget* p, auto& show) { return dropRow(p, show, true); }},
        {"QStatusBar label", 4.5,
         [](QWidget* p, auto& show) {
             auto* bar = new QStatusBar(p);
             auto* l = new QLabel(bar);
             l->setMinimumWidth(200);
             bar->addWidget(l, 1);
             show = [l](bool on) { l->setText(on ? kText : ""); };
             return bar;
         }},
    };
}

// `central` becomes the window's child in SetUp, so the window deletes it.
class Styles : public ::testing::TestWithParam<int> {
protected:
    QMainWindow window;
    QWidget* central = new QWidget;
    void SetUp() override {
        window.setCentralWidget(central);
        // The layout installs itself on `central`; the tests reach it through `central->layout()`.
        new QVBoxLayout(central);
        window.resize(480, 680);
        // The sheet is set before `show`, so the first paint already uses it.
        window.setStyleSheet(styleSheet(GetParam()));
        window.show();
    }
};

TEST_P(Styles, ParseWithoutComplaint) {
    // The handler is a lambda without captures so it can convert to the function pointer Qt
    // expects, which is why the list it fills is static.
    static QStringList complaints;
    complaints.clear();
    auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) {
        if (msg.contains("style", Qt::CaseInsensitive) || msg.contains("parse", Qt::CaseInsensitive))
            complaints << msg;
    });
    std::function<void(bool)> show;
    for (const auto& probe : probes())
        central->layout()->addWidget(probe.make(central, show));
    QApplication::processEvents();
    // Grabbing forces a full paint, so warnings raised while painting are caught before the old
    // handler is restored.
    window.grab();
    qInstallMessageHandler(previous);
    EXPECT_TRUE(complaints.isEmpty()) << complaints.join("\n").toStdString();
}

// Each control is measured alone and deleted afterwards, so the next probe does not share the
// window's area with it.
TEST_P(Styles, EveryControlsTextIsReadable) {
    for (const auto& probe : probes()) {
        std::function<void(bool)> show;
        QWidget* w = probe.make(central, show);
        central->layout()->addWidget(w);
        QApplication::processEvents();
        EXPECT_GE(textContrast(*w, show), probe.minimum) << "style " << GetParam() << ", " << probe.control;
        delete w;
    }
}

TEST_P(Styles, MessageBoxTextAndButtonsAreReadable) {
    QMessageBox box(QMessageBox::Information, "Mosspost Messenger", kText, QMessageBox::Ok, &window);
    box.show();
    QApplication::processEvents();
    // The message text is found by its object name; the test stops here if the name is absent.
    auto* label = box.findChild<QLabel*>("qt_msgbox_label");
    ASSERT_NE(label, nullptr);
    EXPECT_GE(textContrast(*label, [label](bool on) { label->setText(on ? kText : ""); }), 4.5)
        << "style " << GetParam();
    auto* ok = box.button(QMessageBox::Ok);
    EXPECT_GE(textContrast(*ok, [ok](bool on) { ok->setText(on ? "OK" : ""); }), 4.5)
        << "style " << GetParam();
}

// Range's end is exclusive, giving indexes 0 through 5.
INSTANTIATE_TEST_SUITE_P(AllSix, Styles, ::testing::Range(0, 6));

// The window's centre pixel, which the empty central area leaves as the sheet's window background.
QRgb windowColour(int index) {
    QMainWindow w;
    w.resize(200, 200);
    w.setStyleSheet(styleSheet(index));
    w.show();
    QApplication::processEvents();
    return w.grab().toImage().pixel(100, 100);
}

// Index i in `dark` says whether style i must be dark (luminance below 0.05) or light (above 0.6).
TEST(StyleSet, DarkStylesAreDarkAndAllSixLookDifferent) {
    const bool dark[] = {false, true, true, false, false, true};
    std::vector<QRgb> colours;
    for (int i = 0; i < 6; ++i) {
        colours.push_back(windowColour(i));
        if (dark[i])
            EXPECT_LT(luminance(colours.back()), 0.05) << "style " << i;
        else
            EXPECT_GT(luminance(colours.back()), 0.6) << "style " << i;
    }
    // Each pair is compared once, so no two styles may share a window colour.
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j)
            EXPECT_NE(colours[i], colours[j]) << "styles " << i << " and " << j;
}

} // namespace
