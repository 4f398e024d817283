// What the operator sees of the editor: every visible control whole, apart from the others and
// inside the window, and every caption of a button, check box or radio button within its control
// by the font's own metrics.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QFontMetrics>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <string>
#include <vector>

#include "common/layout_check.h"

namespace lmatest {

// The width a caption needs in its control: the text's advance, and the indicator with its
// spacing of a check box or radio button, or the frame of a push button.
inline int captionWidth(const QAbstractButton* b) {
    const QStyle* s = b->style();
    const int text = QFontMetrics(b->font()).horizontalAdvance(b->text());
    if (qobject_cast<const QRadioButton*>(b) != nullptr)
        return s->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, b) +
               s->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, b) + text;
    if (qobject_cast<const QCheckBox*>(b) != nullptr)
        return s->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b) +
               s->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b) + text;
    return text + 2 * s->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
}

// One line for each control that overlaps another or leaves the window, and for each visible
// caption cut by its control's width.
inline std::vector<std::string> editorLayoutFaults(const QWidget* editor) {
    std::vector<std::string> faults = layoutcheck::faults(editor);
    for (const QAbstractButton* b : editor->findChildren<QAbstractButton*>()) {
        if (!b->isVisibleTo(editor) || b->text().isEmpty()) continue;
        if (b->width() < captionWidth(b))
            faults.push_back(layoutcheck::nameOf(b) + " \"" + b->text().toStdString() + "\" needs " +
                             std::to_string(captionWidth(b)) + " of " + std::to_string(b->width()));
    }
    return faults;
}

}  // namespace lmatest
