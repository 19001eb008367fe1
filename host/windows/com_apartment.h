#pragma once

// COM initialised for the calling thread as a single-threaded apartment for as long as the
// object lives. The shell dialogs and the audio stack need it on the window's thread.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool m_initialised;
};
