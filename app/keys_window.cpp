#include "app/keys_window.h"

#include <FL/Fl_Button.H>
#include <FL/Fl_Text_Display.H>

#include "app/key_bindings.h"

namespace quillo {

TKeysWindow::~TKeysWindow() { FWindow.reset(); }

void TKeysWindow::Show() {
  if (!FWindow) {
    FText = std::make_unique<Fl_Text_Buffer>();
    FText->text(KeysHelp(80).c_str());
    FWindow = std::make_unique<Fl_Double_Window>(620, 460, "Quillo: keys and mouse");
    FWindow->xclass("QuilloKeys");
    auto* text = new Fl_Text_Display(8, 8, 604, 412);
    text->buffer(FText.get());
    text->textfont(FL_COURIER);  // the columns line up
    text->textsize(12);
    auto* close = new Fl_Button(532, 428, 80, 24, "Close");
    close->callback([](Fl_Widget* button, void*) { button->window()->hide(); });
    FWindow->resizable(text);
    FWindow->end();
  }
  FWindow->show();
}

}  // namespace quillo
