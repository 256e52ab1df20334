#include "browser.h"

namespace tovi::cli::ui {

std::string forwarding_page(const std::string& address) {
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"refresh\" content=\"0;url=" +
           address +
           "\">\n<title>tovi workbench</title></head>\n"
           "<body><p>Opening <a href=\"" +
           address + "\">the tovi workbench</a>.</p></body></html>\n";
}

}  // namespace tovi::cli::ui
