/* A stand-in for VLC's own RTSP input in tests: registered for rtsp:// at the priority VLC's own
 * has, it must be chosen over the project's input, which stays below it. It plays nothing. */

#define N_(str) (str)

#include <vlc_common.h>
#include <vlc_demux.h>
#include <vlc_plugin.h>

static int Demux(demux_t *demux)
{
    (void)demux;
    return VLC_DEMUXER_EOF;
}

static int Control(demux_t *demux, int query, va_list args)
{
    (void)demux;
    (void)query;
    (void)args;
    return VLC_EGENERIC;
}

static int Open(vlc_object_t *obj)
{
    demux_t *demux = (demux_t *)obj;
    if (demux->out == NULL)
        return VLC_EGENERIC;
    msg_Dbg(demux, "stand-in opened %s", demux->psz_location);
    demux->pf_demux = Demux;
    demux->pf_control = Control;
    return VLC_SUCCESS;
}

/* clang-format off */
vlc_module_begin()
    set_shortname(N_("Stand-in RTSP"))
    set_description(N_("Stands in for VLC's own RTSP input in tests"))
    set_category(CAT_INPUT)
    set_subcategory(SUBCAT_INPUT_ACCESS)
    set_capability("access_demux", 0)
    add_shortcut("rtsp")
    set_callbacks(Open, NULL)
vlc_module_end()
