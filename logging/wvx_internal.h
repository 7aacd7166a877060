// wvx_internal.h - what the object model, the handlers, filters and formatters share inside the
// toolkit: the records and internal calls of every layer, and the toolkit's own message helper.
// Everything declared here assumes the API lock is held.
#ifndef WVX_INTERNAL_H
#define WVX_INTERNAL_H

#include "cm_utils.h"
#include "cmlog.h"
#include "wvx_config.h"
#include "wvx_containers.h"
#include "wvx_event.h"
#include "wvx_msg.h"
#include "wvx_object.h"
#include "wvx_object_model.h"
#include "wvx_toolkit.h"

// Names of the toolkit's own objects.
#define WVX_ERROR_LOGGER "sarvik.errorLogger"
#define WVX_DEFAULT_CONSOLE "sarvik.defaultConsole"
#define WVX_DEFAULT_FORMATTER "sarvik.defaultFormatter"

// A listener that would close a cycle of listeners is refused with this message (its own key in
// the toolkit's table, which holds no text of its own there).
enum { WVX_MSG_LISTENER_CYCLE = 64 };
#define WVX_MSG_LISTENER_CYCLE_TEXT \
  "WVXBC0064W Object '%1$s' cannot listen to object '%2$s', because it would receive its own events."

// Reports message `index` of the toolkit's table at `level` with the typed list that follows
// (ended by WVX_END).
#define wvxMessage(level, index, ...) wvxIntlLogVA((level), (index), wvxmsg[(index)], __VA_ARGS__)

#endif
