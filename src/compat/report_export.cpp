// The classic access-condition report export: no port, any time.
#include "card/access_report.h"
#include "tovi.h"

extern "C" TOVI_API int TOVI_CALL tovi_CheckControl(const char* control, char* report) {
    return tovi::card::write_access_report(control, report) ? TOVI_CONTROL_OK
                                                            : TOVI_CONTROL_INCONSISTENT;
}
