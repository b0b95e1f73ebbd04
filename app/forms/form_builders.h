// Small builders the dialogs use to lay out their named controls at design positions.
#pragma once

#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>

#include "platform/vcl/vcl_controls.h"

namespace zolvane::formbuild {

// Gives a control its design name, by which tests and the skin code find it.
inline void named(QWidget* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
}

inline QLabel* label(const char* name, const char* text, QWidget* parent, QRect r) {
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    named(l, name);
    l->setGeometry(r);
    return l;
}

inline TSuiEdit* edit(const char* name, QWidget* parent, QRect r) {
    auto* e = new TSuiEdit(parent);
    named(e, name);
    e->setGeometry(r);
    return e;
}

inline TSuiButton* button(const char* name, const char* text, QWidget* parent, QRect r) {
    auto* b = new TSuiButton(QString::fromLatin1(text), parent);
    named(b, name);
    b->setGeometry(r);
    return b;
}

} // namespace zolvane::formbuild
