import { describe, expect, it } from 'vitest';
import { failureMessage, withinSentence } from './failure';

// Spelled out: the sentence is part of what users see.
const generic = 'Something went wrong.';

describe('failureMessage', () => {
  const cases: { title: string; failure: unknown; shown: string }[] = [
    { title: 'an error sentence', failure: new Error('Staff account not found.'), shown: 'Staff account not found.' },
    { title: 'a sentence as text', failure: 'This account is inactive.', shown: 'This account is inactive.' },
    { title: 'a sentence with spaces around it, unchanged', failure: new Error(' Odd. '), shown: ' Odd. ' },
    { title: 'an error without a message', failure: new Error(''), shown: generic },
    { title: 'an error of blanks', failure: new Error(' \n '), shown: generic },
    { title: 'empty text', failure: '', shown: generic },
    { title: 'undefined', failure: undefined, shown: generic },
    { title: 'null', failure: null, shown: generic },
    { title: 'a plain object', failure: { message: 'not an error' }, shown: generic },
    { title: 'a number', failure: 42, shown: generic },
  ];
  it.each(cases)('$title', ({ failure, shown }) => {
    expect(failureMessage(failure)).toBe(shown);
  });
});

describe('withinSentence', () => {
  it.each([
    ['Configure both bill and tag printers in Admin settings.', 'Configure both bill and tag printers in Admin settings'],
    ['Print job not found. ', 'Print job not found'],
    ['Local counter database error: disk I/O error', 'Local counter database error: disk I/O error'],
    ['Is the printer on?', 'Is the printer on?'],
    ['Still sending…', 'Still sending…'],
    ['Version 2.5 is needed.', 'Version 2.5 is needed'],
  ])('%j reads %j inside another sentence', (sentence, inside) => {
    expect(withinSentence(sentence)).toBe(inside);
  });
});
