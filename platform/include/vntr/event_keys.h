/*
 * Keys of test-run events that the program reads besides their type and text.
 */
#ifndef VNTR_EVENT_KEYS_H
#define VNTR_EVENT_KEYS_H

/* An informative event of a test that covered only part of its device, saying what it covered in
 * a few words ("2 of 8 processors tested"): the results show it beside "Passed". A test that
 * covered everything sends none. */
#define VNTR_EVENT_KEY_COVERAGE "coverage"

#endif /* VNTR_EVENT_KEYS_H */
