#pragma once

#include "TApplication.h"

// Creates a form into its global instance, then runs its creation handler. An error raised by the handler is
// reported like any other and the program goes on with the form as far as the handler got.
template <class T> void CreateForm(T*& instance)
{
    instance = new T();
    TApplication::Guard([&] { instance->FormCreate(); });
}
