/* A stand-in for a network share: a read-only FUSE mirror of a folder whose
 * calls cost a round trip each, and some of which never answer until
 * released. bench/share_standin.py builds, starts and describes it; see
 * there for what is charged and why.
 *
 *   share_standin SOURCE MOUNT [--delay-ms MS] [--never-answer GLOB ...]
 *                 [--only-reads-hang] [--cache-s S] [--calls-in-flight N]
 *
 * Written against libfuse3 rather than in Python so that it answers as many
 * calls at once as a file server does: the round trip, not the stand-in,
 * sets the pace. It ends with the process that started it (the mount is
 * then gone too), so a killed test leaves no share that never answers. */
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <fuse.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

enum Call { GETATTR, OPEN, READ, RELEASE, OPENDIR, READDIR, RELEASEDIR, READLINK, CALL_KINDS };
static const char *const kCallNames[CALL_KINDS] = {
    "getattr", "open", "read", "release", "opendir", "readdir", "releasedir", "readlink"};

static char source[PATH_MAX];
static double delay_ms;
static double cache_s = 1.0;
static int only_reads_hang;
static const char **never_answer;
static int never_answer_count;

static pthread_mutex_t state_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t released_changed = PTHREAD_COND_INITIALIZER;
static int released;
static unsigned long counts[CALL_KINDS];

static void say(const char *format, ...) {
    static pthread_mutex_t say_lock = PTHREAD_MUTEX_INITIALIZER;
    va_list args;
    pthread_mutex_lock(&say_lock);
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    putchar('\n');
    fflush(stdout);
    pthread_mutex_unlock(&say_lock);
}

/* One round trip: the serving thread sleeps, so calls on other threads
 * overlap their delays, as a share keeps many requests in flight. */
static void charge(enum Call call) {
    pthread_mutex_lock(&state_lock);
    counts[call]++;
    pthread_mutex_unlock(&state_lock);
    if (delay_ms > 0) {
        struct timespec wait = {(time_t)(delay_ms / 1000),
                                (long)((delay_ms - 1000 * (time_t)(delay_ms / 1000)) * 1e6)};
        while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
        }
    }
}

static void hold_if_stuck(const char *path, int is_read) {
    if (only_reads_hang && !is_read) return;
    const char *slash = strrchr(path, '/');
    const char *name = slash ? slash + 1 : path;
    int matches = 0;
    for (int i = 0; i < never_answer_count && !matches; i++)
        matches = fnmatch(never_answer[i], name, 0) == 0;
    if (!matches) return;
    pthread_mutex_lock(&state_lock);
    if (!released) {
        say("stuck %s", path);
        while (!released) pthread_cond_wait(&released_changed, &state_lock);
    }
    pthread_mutex_unlock(&state_lock);
}

static void real_path(char *out, const char *path) {
    snprintf(out, PATH_MAX, "%s%s", source, path);
}

static int mirror_getattr(const char *path, struct stat *info, struct fuse_file_info *file) {
    (void)file;
    char real[PATH_MAX];
    charge(GETATTR);
    real_path(real, path);
    return lstat(real, info) == 0 ? 0 : -errno;
}

static int mirror_readlink(const char *path, char *target, size_t size) {
    char real[PATH_MAX];
    charge(READLINK);
    real_path(real, path);
    ssize_t length = readlink(real, target, size - 1);
    if (length < 0) return -errno;
    target[length] = '\0';
    return 0;
}

static int mirror_open(const char *path, struct fuse_file_info *file) {
    if ((file->flags & O_ACCMODE) != O_RDONLY || (file->flags & (O_TRUNC | O_APPEND)))
        return -EROFS;
    hold_if_stuck(path, 0);
    charge(OPEN);
    char real[PATH_MAX];
    real_path(real, path);
    int descriptor = open(real, O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return -errno;
    file->fh = (uint64_t)descriptor;
    return 0;
}

static int mirror_read(const char *path, char *buffer, size_t size, off_t offset,
                       struct fuse_file_info *file) {
    hold_if_stuck(path, 1);
    charge(READ);
    ssize_t got = pread((int)file->fh, buffer, size, offset);
    return got < 0 ? -errno : (int)got;
}

static int mirror_release(const char *path, struct fuse_file_info *file) {
    (void)path;
    charge(RELEASE);
    close((int)file->fh);
    return 0;
}

static int mirror_opendir(const char *path, struct fuse_file_info *file) {
    hold_if_stuck(path, 0);
    charge(OPENDIR);
    char real[PATH_MAX];
    real_path(real, path);
    DIR *folder = opendir(real);
    if (folder == NULL) return -errno;
    file->fh = (uint64_t)(uintptr_t)folder;
    return 0;
}

/* The whole folder in one request, as a share's listing comes back; names
 * only, with no attributes (no readdirplus). */
static int mirror_readdir(const char *path, void *buffer, fuse_fill_dir_t fill, off_t offset,
                          struct fuse_file_info *file, enum fuse_readdir_flags flags) {
    (void)offset;
    (void)flags;
    hold_if_stuck(path, 0);
    charge(READDIR);
    DIR *folder = (DIR *)(uintptr_t)file->fh;
    rewinddir(folder);
    struct dirent *entry;
    while ((entry = readdir(folder)) != NULL)
        if (fill(buffer, entry->d_name, NULL, 0, 0) != 0) break;
    return 0;
}

static int mirror_releasedir(const char *path, struct fuse_file_info *file) {
    (void)path;
    charge(RELEASEDIR);
    closedir((DIR *)(uintptr_t)file->fh);
    return 0;
}

static int mirror_statfs(const char *path, struct statvfs *info) {
    char real[PATH_MAX];
    real_path(real, path);
    return statvfs(real, info) == 0 ? 0 : -errno;
}

static void *mirror_init(struct fuse_conn_info *connection, struct fuse_config *config) {
    config->entry_timeout = cache_s;
    config->attr_timeout = cache_s;
    config->negative_timeout = cache_s;
    config->kernel_cache = 0;
    config->direct_io = 0;
    /* Readahead and releases in flight, as many as a share's client keeps. */
    connection->max_background = 128;
    connection->congestion_threshold = 96;
    return NULL;
}

/* SIGUSR1 releases the blocked calls, SIGUSR2 prints and resets the counts.
 * Blocked in every thread and taken here, outside libfuse's loop. */
static void *serve_signals(void *unused) {
    (void)unused;
    sigset_t wanted;
    sigemptyset(&wanted);
    sigaddset(&wanted, SIGUSR1);
    sigaddset(&wanted, SIGUSR2);
    for (;;) {
        int number;
        if (sigwait(&wanted, &number) != 0) continue;
        pthread_mutex_lock(&state_lock);
        if (number == SIGUSR1) {
            released = 1;
            pthread_cond_broadcast(&released_changed);
            pthread_mutex_unlock(&state_lock);
            say("released");
            continue;
        }
        char text[512];
        size_t used = 0;
        const char *separator = "";
        used += snprintf(text, sizeof text, "calls {");
        for (int kind = 0; kind < CALL_KINDS; kind++) {
            if (counts[kind] == 0) continue;
            used += snprintf(text + used, sizeof text - used, "%s\"%s\": %lu", separator,
                             kCallNames[kind], counts[kind]);
            separator = ", ";
            counts[kind] = 0;
        }
        pthread_mutex_unlock(&state_lock);
        snprintf(text + used, sizeof text - used, "}");
        say("%s", text);
    }
    return NULL;
}

static int usage(void) {
    fprintf(stderr,
            "usage: share_standin SOURCE MOUNT [--delay-ms MS] [--never-answer GLOB ...] "
            "[--only-reads-hang] [--cache-s S] [--calls-in-flight N]\n");
    return 2;
}

int main(int argc, char **argv) {
    const char *mount = NULL;
    unsigned calls_in_flight = 256;
    never_answer = calloc((size_t)argc, sizeof *never_answer);
    int positional = 0;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        int has_value = i + 1 < argc;
        if (strcmp(arg, "--delay-ms") == 0 && has_value) {
            delay_ms = atof(argv[++i]);
        } else if (strcmp(arg, "--cache-s") == 0 && has_value) {
            cache_s = atof(argv[++i]);
        } else if (strcmp(arg, "--never-answer") == 0 && has_value) {
            never_answer[never_answer_count++] = argv[++i];
        } else if (strcmp(arg, "--calls-in-flight") == 0 && has_value) {
            calls_in_flight = (unsigned)atoi(argv[++i]);
        } else if (strcmp(arg, "--only-reads-hang") == 0) {
            only_reads_hang = 1;
        } else if (arg[0] != '-' && positional == 0) {
            if (realpath(arg, source) == NULL) {
                perror(arg);
                return 2;
            }
            positional++;
        } else if (arg[0] != '-' && positional == 1) {
            mount = arg;
            positional++;
        } else {
            return usage();
        }
    }
    if (mount == NULL || delay_ms < 0 || cache_s < 0 || calls_in_flight == 0) return usage();

    /* Gone with the process that started it: no share left that hangs. */
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) return 1;

    /* Before libfuse starts its threads, so that they inherit the mask. */
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, SIGUSR1);
    sigaddset(&taken, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &taken, NULL);
    pthread_t signal_thread;
    pthread_create(&signal_thread, NULL, serve_signals, NULL);

    static struct fuse_operations operations;
    operations.getattr = mirror_getattr;
    operations.readlink = mirror_readlink;
    operations.open = mirror_open;
    operations.read = mirror_read;
    operations.release = mirror_release;
    operations.opendir = mirror_opendir;
    operations.readdir = mirror_readdir;
    operations.releasedir = mirror_releasedir;
    operations.statfs = mirror_statfs;
    operations.init = mirror_init;

    char options[128];
    snprintf(options, sizeof options, "ro,auto_unmount,fsname=share_standin,max_threads=%u", calls_in_flight);
    char *fuse_argv[] = {argv[0], "-f", "-o", options, (char *)mount, NULL};
    return fuse_main(5, fuse_argv, &operations, NULL);
}
