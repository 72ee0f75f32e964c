#ifndef QUILLMERA_REDACT_H
#define QUILLMERA_REDACT_H

#include <stddef.h>

/* Camera addresses may carry "user:password@". Nothing this input logs may show them, so every
 * text on its way to a log passes through here first. */

/* Copy of an address without "rtsp://" ("[user[:password]@]host[:port]/path") minus its user
 * information. NULL when out of memory. */
char *quillmera_strip_userinfo(const char *location);

/* Copy of the password the address carries (percent-decoded), NULL when it has none or when out
 * of memory. */
char *quillmera_password(const char *location);

/* Removes, in place, the user information of every "scheme://user:password@host" in text, the
 * value of every "Authorization:" header, and every occurrence of secret (when not NULL or
 * empty). The text never grows. */
void quillmera_redact(char *text, const char *secret);

#endif
