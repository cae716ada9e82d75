// The widget screen's message queue, until its body is translated: it logs
// once that it ran and queues nothing.
#include "guest/kit/least_forms.h"

GUEST_NOT_TRANSLATED(0x82209A68);  // WidgetScreen::QueueMessage
