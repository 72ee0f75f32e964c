/* What the input strips from libavformat's messages, which carry what the server sent (its SDP,
 * its replies): the input up to its first NUL is the text, the rest the password to scrub. The
 * text is also read as an address typed with credentials. */

#include "redact.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    char *text = malloc(size + 1);
    if (text == NULL)
        return 0;
    memcpy(text, data, size);
    text[size] = '\0';
    const size_t length = strlen(text);
    const char *secret = length + 1 <= size ? text + length + 1 : NULL;

    char *line = strdup(text);
    if (line != NULL) {
        quillmera_redact(line, secret);
        if (strlen(line) > length)
            abort(); /* the text never grows */
        free(line);
    }
    free(quillmera_strip_userinfo(text));
    free(quillmera_password(text));
    free(text);
    return 0;
}
