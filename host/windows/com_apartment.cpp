#include "com_apartment.h"

#include <objbase.h>

ComApartment::ComApartment() : m_initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}

ComApartment::~ComApartment() {
    // Every successful initialisation, S_FALSE included, is balanced by one uninitialisation.
    if (m_initialised)
        CoUninitialize();
}
