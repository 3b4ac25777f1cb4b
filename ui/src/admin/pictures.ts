// The garment pictures the page carries, as the rate card offers them: each key with a label.
// A garment's picture is the asset "/garments/{key}-transparent.png".

export interface PictureChoice {
  key: string;
  label: string;
}

export const kPictureChoices: readonly PictureChoice[] = [
  { key: 'anarkali', label: 'Anarkali' },
  { key: 'apron', label: 'Apron' },
  { key: 'baby-clothes', label: 'Baby clothes' },
  { key: 'bedsheet-double', label: 'Double bedsheet (spread)' },
  { key: 'bedsheet-double-folded', label: 'Double bedsheet' },
  { key: 'bedsheet-single', label: 'Single bedsheet (spread)' },
  { key: 'bedsheet-single-folded', label: 'Single bedsheet' },
  { key: 'blanket-double', label: 'Double blanket' },
  { key: 'blanket-single', label: 'Single blanket' },
  { key: 'blouse', label: 'Blouse' },
  { key: 'churidar', label: 'Churidar' },
  { key: 'coat', label: 'Coat / Blazer' },
  { key: 'curtain', label: 'Curtain' },
  { key: 'dhoti', label: 'Dhoti' },
  { key: 'door-curtain', label: 'Door curtain' },
  { key: 'dress', label: 'Dress' },
  { key: 'dupatta', label: 'Dupatta' },
  { key: 'footmat', label: 'Footmat' },
  { key: 'gown', label: 'Gown' },
  { key: 'heavy-frock', label: 'Heavy frock' },
  { key: 'heavy-saree', label: 'Heavy saree' },
  { key: 'jacket', label: 'Jacket (classic)' },
  { key: 'jeans', label: 'Jeans' },
  { key: 'kurta', label: 'Kurta' },
  { key: 'kurta-pyjama', label: 'Kurta pyjama' },
  { key: 'kurti', label: 'Kurti' },
  { key: 'leather-shoes', label: 'Leather shoes' },
  { key: 'leggings', label: 'Leggings' },
  { key: 'lehenga', label: 'Lehenga' },
  { key: 'lehenga-cotton', label: 'Lehenga (cotton)' },
  { key: 'lehenga-heavy', label: 'Lehenga (heavy)' },
  { key: 'long-kurti', label: 'Long kurti' },
  { key: 'lungi', label: 'Lungi' },
  { key: 'nehru-jacket', label: 'Nehru jacket' },
  { key: 'palazzo', label: 'Palazzo' },
  { key: 'petticoat', label: 'Petticoat' },
  { key: 'pillow-cover', label: 'Pillow cover' },
  { key: 'pillow-cover-pair', label: 'Pillow covers (pair)' },
  { key: 'polo-tshirt', label: 'Polo T-shirt' },
  { key: 'pyjama', label: 'Pyjama' },
  { key: 'quilt', label: 'Quilt' },
  { key: 'salwar', label: 'Salwar' },
  { key: 'saree', label: 'Saree' },
  { key: 'saree-blouse', label: 'Saree blouse' },
  { key: 'shawl', label: 'Shawl' },
  { key: 'sherwani', label: 'Sherwani' },
  { key: 'shirt', label: 'Shirt (classic, with trousers)' },
  { key: 'shirt-only', label: 'Shirt' },
  { key: 'shoes', label: 'Shoes' },
  { key: 'shorts', label: 'Shorts' },
  { key: 'sofa-cover', label: 'Sofa cover' },
  { key: 'sofa-cover-fitted', label: 'Sofa cover (fitted)' },
  { key: 'suit', label: 'Suit' },
  { key: 'sweater', label: 'Sweater' },
  { key: 'table-cloth', label: 'Table cloth' },
  { key: 'table-cloth-draped', label: 'Table cloth (draped)' },
  { key: 'towel', label: 'Towel' },
  { key: 'trousers', label: 'Trousers' },
  { key: 'tshirt', label: 'T-shirt' },
  { key: 'uniform', label: 'Uniform' },
  { key: 'window-curtain', label: 'Window curtain' },
  { key: 'zip-jacket', label: 'Jacket' },
];

const kKeys = new Set(kPictureChoices.map((choice) => choice.key));

export function isPictureKey(key: string): boolean {
  return kKeys.has(key);
}

export function pictureUrl(key: string): string {
  return `/garments/${key}-transparent.png`;
}
