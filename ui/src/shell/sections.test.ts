import { describe, expect, it } from 'vitest';
import { hasScreen } from '../screens';
import type { Role } from '../types';
import { kSections, mayOpen, navigationFor, startSection, type SectionId } from './sections';

const everyScreen = () => true;

function labels(role: Role, screens: (id: SectionId) => boolean) {
  return navigationFor(role, screens).map((group) => [
    group.label,
    group.sections.map((section) => section.label),
  ]);
}

describe('sections by role, once every screen exists', () => {
  it('staff see the counter, the daily report and the shop, nothing of the owner', () => {
    expect(labels('staff', everyScreen)).toStrictEqual([
      ['Counter', ['New order', 'Orders / Pickup', 'Print queue']],
      ['Insights', ['Daily report']],
      ['Shop', ['Customers', 'Expenses', 'Inventory', 'Machines']],
    ]);
  });

  it('administrators see every section in its group', () => {
    expect(labels('admin', everyScreen)).toStrictEqual([
      ['Counter', ['New order', 'Orders / Pickup', 'Print queue']],
      ['Insights', ['Dashboard', 'Sales', 'Daily report']],
      ['Shop', ['Customers', 'Expenses', 'Inventory', 'Machines']],
      ['Admin', ['Admin', 'Shop settings', 'Trash']],
    ]);
  });

  const ownerOnly: SectionId[] = ['dashboard', 'sales', 'admin', 'shop-settings', 'trash'];
  it.each(ownerOnly)('%s is for administrators only', (id) => {
    expect(mayOpen('staff', id)).toBe(false);
    expect(mayOpen('admin', id)).toBe(true);
  });

  it('a role the page does not know sees nothing', () => {
    expect(navigationFor('owner' as Role, everyScreen)).toStrictEqual([]);
    expect(startSection('owner' as Role, everyScreen)).toBeNull();
  });

  it('New order opens first for both roles', () => {
    expect(startSection('staff', everyScreen)).toBe('new-order');
    expect(startSection('admin', everyScreen)).toBe('new-order');
  });

  it('every section id is listed once', () => {
    const ids = kSections.map((section) => section.id);
    expect(new Set(ids).size).toBe(ids.length);
  });
});

describe('sections with the screens built so far', () => {
  it('a section without a screen stays out of the navigation', () => {
    const onlyTrash = (id: SectionId) => id === 'trash';
    expect(labels('admin', onlyTrash)).toStrictEqual([['Admin', ['Trash']]]);
    expect(labels('staff', onlyTrash)).toStrictEqual([]);
  });

  const shop = ['Shop', ['Customers', 'Expenses', 'Inventory', 'Machines']];

  it('administrators get New order, which opens first, Orders / Pickup, Print queue, the insights, Shop and Admin sections', () => {
    expect(labels('admin', hasScreen)).toStrictEqual([
      ['Counter', ['New order', 'Orders / Pickup', 'Print queue']],
      ['Insights', ['Dashboard', 'Sales', 'Daily report']],
      shop,
      ['Admin', ['Admin', 'Shop settings', 'Trash']],
    ]);
    expect(startSection('admin', hasScreen)).toBe('new-order');
  });

  it('staff get New order, which opens first, Orders / Pickup, Print queue, the Daily report and the Shop sections', () => {
    expect(labels('staff', hasScreen)).toStrictEqual([
      ['Counter', ['New order', 'Orders / Pickup', 'Print queue']],
      ['Insights', ['Daily report']],
      shop,
    ]);
    expect(startSection('staff', hasScreen)).toBe('new-order');
  });

  it('without New order the first section of the role opens', () => {
    const later = (id: SectionId) => id === 'machines' || id === 'daily-report';
    expect(startSection('staff', later)).toBe('daily-report');
  });
});
