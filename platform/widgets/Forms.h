#pragma once

#include "TApplication.h"

#include <QFont>
#include <QWidget>

// Creates a form into its global instance, then runs its creation handler. An error raised by the handler is
// reported like any other and the program goes on with the form as far as the handler got.
template <class T> void CreateForm(T*& instance)
{
    instance = new T();
    TApplication::Guard([&] { instance->FormCreate(); });
}

// The program's windows have fixed sizes laid out for an 11-pixel face; every form uses it.
inline void UseFormFont(QWidget* form)
{
    QFont face = form->font();
    face.setPixelSize(11);
    form->setFont(face);
}
