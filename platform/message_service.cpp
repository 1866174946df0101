/*
 * Puts messages and text questions to the user through a replaceable service. MessageDlg and
 * MessageBox turn their arguments into a TMessageRequest, with a default and a cancel result
 * worked out from the button set, and hand it to whatever MessageService returns: the service
 * installed by SetMessageService, or else the Qt one built on first use. The Qt service opens its
 * dialogs over the window MessageOwner picks and translates the clicked button back to a modal
 * result. One button table serves both directions, so captions, results and order stay in step.
 */
#include "platform/message_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <utility>

#include "platform/application.h"
#include "platform/form_base.h"

namespace ostrel {

namespace {

struct ButtonInfo {
    TMsgDlgBtn button;
    TModalResult result;
    const char* caption;
};

// The order matters twice: Show adds the buttons in it, and FirstButton takes the first match as
// the default. Help carries mrNone, as it answers nothing, and both of them pass over it.
constexpr ButtonInfo kButtons[] = {
    {mbYes, mrYes, "&Yes"},          {mbNo, mrNo, "&No"},
    {mbOK, mrOk, "OK"},              {mbCancel, mrCancel, "Cancel"},
    {mbAbort, mrAbort, "&Abort"},    {mbRetry, mrRetry, "&Retry"},
    {mbIgnore, mrIgnore, "&Ignore"}, {mbAll, mrAll, "&All"},
    {mbNoToAll, mrNoToAll, "N&o to All"}, {mbYesToAll, mrYesToAll, "Yes to &All"},
    {mbHelp, mrNone, "&Help"},
};

QString LineBreaks(QString text) {
    // The pairs go first: were single returns replaced before them, "\r\n" would become two line
    // breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

}  // namespace

// Tries the modal window first, so that a message raised under a dialog isn't opened behind it.
// The result is null when no form is visible either, and the dialog then has no parent.
QWidget* MessageOwner() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    if (QWidget* active = QApplication::activeWindow()) return active;
    // Between a dialog's closing and the window system's activating the
    // window under it, no window is active: the message belongs over the one
    // that was active last, not the one made last.
    if (TForm* last = Application().LastActiveForm()) return last;
    const std::vector<TForm*>& forms = Application().Forms();
    for (auto it = forms.rbegin(); it != forms.rend(); ++it) {
        if ((*it)->isVisible()) return *it;
    }
    return nullptr;
}

namespace {

// Widens a box with a short text to its caption: the window system draws the
// caption in a bold title font beside the frame's icon and buttons, and cuts
// it in the middle where the box is narrower ("Ostrel Gene...er Security").
void WidenForCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    QFont title = box.font();
    title.setBold(true);
    const QFontMetrics metrics(title);
    // Six font heights stand for the icon and the frame's buttons: with a height of 16 pixels, 96
    // are added to the caption's own width.
    const int width = metrics.horizontalAdvance(box.windowTitle()) + 6 * metrics.height();
    // An empty row of zero height across all columns forces the width through the layout's minimum
    // size. The box's title must be set before this, since it is what gets measured.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

// Shows messages with Qt dialogs and runs modal windows' own message loops.
class QtMessageService : public TMessageService {
public:
    TModalResult Show(const TMessageRequest& request) override {
        // Owned by the window it speaks for, the box opens centred over it.
        QMessageBox box(MessageOwner());
        box.setWindowTitle(request.caption);
        box.setText(LineBreaks(request.text));
        switch (request.icon) {
            case TMsgIcon::Stop:
                box.setIcon(QMessageBox::Critical);
                break;
            case TMsgIcon::Question:
                box.setIcon(QMessageBox::Question);
                break;
            case TMsgIcon::Exclamation:
                box.setIcon(QMessageBox::Warning);
                break;
            case TMsgIcon::Information:
                box.setIcon(QMessageBox::Information);
                break;
            case TMsgIcon::None:
                break;
        }
        std::vector<std::pair<QAbstractButton*, TModalResult>> buttons;
        for (const ButtonInfo& info : kButtons) {
            if (!(request.buttons & info.button) || info.button == mbHelp) continue;
            // The buttons are the program's own, not Qt's standard ones, so the captions stay as
            // in the table and the answer has to be found by pointer after exec.
            QPushButton* button = box.addButton(QString::fromLatin1(info.caption),
                                                QMessageBox::ActionRole);
            buttons.emplace_back(button, info.result);
            if (info.result == request.defaultButton) box.setDefaultButton(button);
            // Escape and the window's close button then count as a click on this button.
            if (info.result == request.cancelButton) box.setEscapeButton(button);
        }
        WidenForCaption(box);
        box.exec();
        for (auto& [button, result] : buttons) {
            if (box.clickedButton() == button) return result;
        }
        // Reached when no listed button was clicked, so a box closed some other way still answers
        // as cancelled.
        return request.cancelButton;
    }

    bool InputQuery(const QString& caption, const QString& prompt, QString& value) override {
        bool ok = false;
        QString text = QInputDialog::getText(MessageOwner(), caption, prompt, QLineEdit::Normal, value, &ok);
        // A cancelled question leaves the caller's value as it was.
        if (ok) value = text;
        return ok;
    }

    void WaitForModalResult(TForm& form) override { form.RunModalLoop(); }
};

QtMessageService& QtService() {
    static QtMessageService service;
    return service;
}

TMessageService* g_service = nullptr;  // installed service, null for the Qt one

// Goes by the table's order, not by the bits' values: No with Cancel gives mrNo. An empty set, or
// Help alone, gives mrOk.
TModalResult FirstButton(TMsgDlgButtons buttons) {
    for (const ButtonInfo& info : kButtons) {
        if ((buttons & info.button) && info.result != mrNone) return info.result;
    }
    return mrOk;
}

// The mildest answer on offer: Cancel before No, so Yes, No and Cancel give mrCancel, Yes and No
// give mrNo, and OK alone gives mrOk.
TModalResult CancelResult(TMsgDlgButtons buttons) {
    if (buttons & mbCancel) return mrCancel;
    if (buttons & mbNo) return mrNo;
    return mrOk;
}

}  // namespace

TMessageService& MessageService() { return g_service ? *g_service : QtService(); }

// Returns the service installed before, null if it was the Qt one, so a caller can put it back
// later. Ownership stays with the caller: nothing here deletes a service, and it must live as long
// as it is installed.
TMessageService* SetMessageService(TMessageService* service) {
    return std::exchange(g_service, service);
}

// Compares for equality, not by bit, so a set of two or more buttons gives mrNone, as Help does.
TModalResult ButtonResult(TMsgDlgButtons button) {
    for (const ButtonInfo& info : kButtons) {
        if (button == info.button) return info.result;
    }
    return mrNone;
}

QString MessageDlgCaption(TMsgDlgType type) {
    switch (type) {
        case TMsgDlgType::mtWarning:
            return QStringLiteral("Warning");
        case TMsgDlgType::mtError:
            return QStringLiteral("Error");
        case TMsgDlgType::mtInformation:
            return QStringLiteral("Information");
        case TMsgDlgType::mtConfirmation:
            return QStringLiteral("Confirm");
        case TMsgDlgType::mtCustom:
            break;
    }
    return Application().Title();
}

TModalResult MessageDlg(const QString& text, TMsgDlgType type, TMsgDlgButtons buttons,
                        int helpContext) {
    TMessageRequest request;
    request.caption = MessageDlgCaption(type);
    request.text = text;
    switch (type) {
        case TMsgDlgType::mtWarning:
            request.icon = TMsgIcon::Exclamation;
            break;
        case TMsgDlgType::mtError:
            request.icon = TMsgIcon::Stop;
            break;
        case TMsgDlgType::mtInformation:
            request.icon = TMsgIcon::Information;
            break;
        case TMsgDlgType::mtConfirmation:
            request.icon = TMsgIcon::Question;
            break;
        case TMsgDlgType::mtCustom:
            break;
    }
    request.buttons = buttons;
    // OK wins over Yes, and Yes over Retry. Unlike MessageBox, this doesn't go through
    // FirstButton.
    request.defaultButton = (buttons & mbOK) ? mrOk : (buttons & mbYes) ? mrYes : mrRetry;
    request.cancelButton = CancelResult(buttons);
    // The Qt service doesn't read these last three fields; they tell an installed service which
    // kind of dialog was asked for.
    request.typed = true;
    request.type = type;
    request.helpContext = helpContext;
    return MessageService().Show(request);
}

TModalResult MessageBox(const QString& text, const QString& caption, TMsgDlgButtons buttons,
                        TMsgIcon icon, TModalResult defaultButton) {
    TMessageRequest request;
    request.caption = caption;
    request.text = text;
    request.icon = icon;
    request.buttons = buttons;
    // mrNone means the caller named no default.
    request.defaultButton = defaultButton == mrNone ? FirstButton(buttons) : defaultButton;
    request.cancelButton = CancelResult(buttons);
    return MessageService().Show(request);
}

void ShowMessage(const QString& text) {
    MessageBox(text, Application().Title(), mbOK, TMsgIcon::None);
}

bool InputQuery(const QString& caption, const QString& prompt, QString& value) {
    return MessageService().InputQuery(caption, prompt, value);
}

}  // namespace ostrel
