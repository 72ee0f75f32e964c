/* Makes libvlc_media_player_stop slow on purpose, as a stop held up inside libvlc on a busy
 * machine is: each stop waits QUILLMERA_SLOW_STOP_MS milliseconds (default 3000) before libvlc's
 * own stop runs, so the video output goes on drawing meanwhile. Linked into a test ahead of
 * libvlc (which may change the delay with quillmera_set_slow_stop), or preloaded into the
 * program: LD_PRELOAD=build/tests/libquillmera_slowstop.so build/quillmera-recal */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

typedef struct libvlc_media_player_t libvlc_media_player_t;

static atomic_int delay_ms = -1;

void quillmera_set_slow_stop(int milliseconds)
{
    atomic_store(&delay_ms, milliseconds);
}

void libvlc_media_player_stop(libvlc_media_player_t *player)
{
    static void (*real_stop)(libvlc_media_player_t *);
    if (!real_stop)
        *(void **)&real_stop = dlsym(RTLD_NEXT, "libvlc_media_player_stop");
    if (!real_stop) {
        fprintf(stderr, "slowstop: libvlc_media_player_stop not found after the shim\n");
        abort();
    }
    int ms = atomic_load(&delay_ms);
    if (ms < 0) {
        const char *text = getenv("QUILLMERA_SLOW_STOP_MS");
        ms = text ? atoi(text) : 3000;
    }
    struct timespec left = {ms / 1000, (long)(ms % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    real_stop(player);
}
