// The application object of the windows: its title and help file, its main
// window, the windows in creation order, the message pump, the display of
// errors that end a command, the hourglass cursor and the screen's resolution.
// One per process, reached through Application(); used from the UI thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <exception>
#include <vector>

class QLocale;
namespace vovida {
struct TFormatSettings;
}

namespace ostrel {

class TForm;

class TApplication {
public:
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Reads the user's locale into the process-wide vovida::FormatSettings()
    // by LoadFormatSettings. The program
    // calls it once, before its windows.
    void Initialize();

    const QString& Title() const { return title_; }
    void SetTitle(const QString& title) { title_ = title; }
    // The help file's bare name; the help service finds its pages (help_service.h).
    const QString& HelpFile() const { return helpFile_; }
    void SetHelpFile(const QString& name) { helpFile_ = name; }

    // The window whose closing ends the program: the first one made by
    // CreateForm. Null before that and after it is destroyed.
    TForm* MainForm() const { return mainForm_; }
    void SetMainForm(TForm* form) { mainForm_ = form; }

    // Makes a window owned by the application, stores it in `ref` (the unit's
    // instance reference) and makes it the main window when there is none yet.
    template <class T, class... Args>
    T* CreateForm(QPointer<T>& ref, Args&&... args) {
        T* form = new T(std::forward<Args>(args)...);
        ref = form;
        if (!mainForm_) mainForm_ = form;
        return form;
    }

    // The application's windows in creation order (TForm registers itself).
    const std::vector<TForm*>& Forms() const { return forms_; }
    // The window with this component name (letter case ignored), or null.
    TForm* FindForm(const QString& name) const;

    // Shows the main window and runs the message loop until Terminate.
    // Returns the loop's exit code.
    int Run();
    // Asks the message loop to end as soon as it runs (also when it isn't
    // running yet); modal loops end with Cancel.
    void Terminate();
    bool Terminated() const { return terminated_; }
    // Lets pending messages run, including the freeing of released windows.
    void ProcessMessages();
    // Frees every window still there, the last created first.
    void DestroyForms();

    // Shows the exception being handled (call from a catch block): nothing for
    // a silent abort (vovida::EAbort), otherwise its message in a message box
    // captioned with the title, with a stop icon.
    void HandleException(std::exception_ptr error);
    // How many errors HandleException has taken so far (a silent abort too):
    // a handler run by Qt that raised shows in a change of this count.
    int HandledErrors() const { return handledErrors_; }
    // The message box of HandleException; a period is added to a message whose
    // last character sorts after ".".
    void ShowException(const std::exception& error);

    // The screen's logical pixels per inch (96 is 100 %), or the value set by
    // SetPixelsPerInch (0 returns to the screen's own value).
    int PixelsPerInch() const;
    void SetPixelsPerInch(int pixelsPerInch) { pixelsPerInch_ = pixelsPerInch; }

    // The shown window that was the active one most recently, or null. A
    // message raised just after a dialog closed belongs over it: the window
    // system activates the next window only a moment later.
    TForm* LastActiveForm() const;

    // For TForm only.
    void AddForm(TForm* form) { forms_.push_back(form); }
    void RemoveForm(TForm* form);
    void FormActivated(TForm* form);

private:
    friend TApplication& Application();
    TApplication() = default;

    QString title_;                 // caption of message boxes and the main window
    QString helpFile_;              // the help file's bare name
    QPointer<TForm> mainForm_;      // see MainForm()
    std::vector<TForm*> forms_;     // live windows, creation order
    std::vector<TForm*> activated_; // live windows once active, the latest last
    bool terminated_ = false;       // Terminate was called
    int pixelsPerInch_ = 0;         // override of the screen's value, 0 for none
    int handledErrors_ = 0;         // see HandledErrors()
};

TApplication& Application();

// Fills settings with the dates, times and numbers of locale, as
// TApplication::Initialize does with the system's locale.
void LoadFormatSettings(const QLocale& locale, vovida::TFormatSettings& settings);

// Runs an event handler's body; an exception that leaves it is shown by the
// application (HandleException) instead of reaching the event loop.
template <class F>
void RunGuarded(F&& body) {
    try {
        body();
    } catch (...) {
        Application().HandleException(std::current_exception());
    }
}

// Shows the hourglass cursor while it lives.
class THourGlass {
public:
    THourGlass();
    ~THourGlass();
    THourGlass(const THourGlass&) = delete;
    THourGlass& operator=(const THourGlass&) = delete;
};

}  // namespace ostrel
